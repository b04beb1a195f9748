/*
 * Turns the shared color options into transform flags: AddColorControls binds them to a
 * ColorControls, which must outlive the parsing, and Flags is read afterwards.
 */
#include "support/color_controls.h"

DWORD ColorControls::Flags() const {
    DWORD flags = 0;
    if (bpc) flags |= ZIZAVAZ_BLACK_POINT_COMPENSATION;
    // "relative" is the default and sets no flag.
    if (proofIntent == "absolute") flags |= ZIZAVAZ_PROOF_ABSOLUTE;
    return flags;
}

void AddColorControls(CLI::App* sub, CLI::Option* proof, ColorControls* controls) {
    sub->add_flag("--bpc", controls->bpc, "black point compensation: the source's black becomes the destination's");
    sub->add_option("--proof-intent", controls->proofIntent,
                    "how the --proof device reaches the destination: relative (its paper shown as white) or "
                    "absolute (its paper as printed)")
        ->check(CLI::IsMember({"relative", "absolute"}))
        ->needs(proof);
}
