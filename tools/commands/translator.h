// Color values through the library for the translate command: from the
// --from space to the --to one (through the --proof device), checked
// against the gamut with --check, a batch at a time.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_TRANSLATOR_H
#define ZIZAVAZ_TOOLS_COMMANDS_TRANSLATOR_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "commands/translate_options.h"
#include "formats/image_record.h"
#include "support/library_calls.h"

// Colors per library call when reading a stream that is not a terminal; a
// terminal gets each answer as soon as its line is typed.
constexpr size_t kTranslatorBatch = 4096;

class Translator {
public:
    // Opens --from (a profile, srgb or lab), --to and --proof and makes the
    // transforms; fails through ToolError.
    explicit Translator(const TranslateOptions& o);

    Space input() const { return in_; }

    // Queues a color of the input space; a full batch is translated and
    // printed.
    void Add(const COLOR& color) {
        pending_.push_back(color);
        if (pending_.size() >= batch_) Flush();
    }
    void set_batch(size_t batch) { batch_ = batch; }

    // Translates and prints what is pending.
    void Flush();

    // The colors translated, and with --check their CheckColors results.
    void Convert(const std::vector<COLOR>& in, std::vector<COLOR>* out, std::vector<BYTE>* gamut) const;

    Space output() const { return out_; }
    bool check() const { return check_; }
    void set_decimals(int decimals) { decimals_ = decimals; }

private:
    // Marks 255 in `gamut` where a color's separation without the ink
    // limit is over it.
    void MarkOverInkLimit(const COLOR* in, DWORD count, BYTE* gamut) const;
    Space in_ = Space::Rgb;
    Space out_ = Space::Rgb;
    std::unique_ptr<Profile> dest_;
    std::unique_ptr<Profile> proof_;
    std::unique_ptr<Chain> chain_;
    std::unique_ptr<Transform> transform_;
    std::unique_ptr<Transform> checker_;    // into the --proof device, for --check
    std::unique_ptr<Transform> unlimited_;  // without the ink limit, for --check
    std::string checked_;
    std::vector<COLOR> pending_;
    size_t batch_ = kTranslatorBatch;
    bool check_ = false;
    int decimals_ = -1;
    double inkLimit_ = 0;
    std::string to_;
};

#endif
