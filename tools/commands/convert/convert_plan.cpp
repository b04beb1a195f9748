#include "commands/convert/convert_plan.h"

// "lab" is CIELAB through the bundled Lab identity, written without a
// profile: a CIELAB TIFF needs none.
Plan::Plan(const ConvertOptions& options) : o(options), dest(options.to == "lab" ? kLabProfile : options.to) {
    IntentByName(o.intent, &gamutMatch);
    outSpace = dest.dataSpace();
    if (!o.proof.empty()) proof.emplace(o.proof);
    if (!o.from.empty() && o.from != "srgb" && o.from != "lab") from.emplace(o.from);
    if (o.to != "lab") destBytes = dest.Bytes();
}

std::shared_ptr<const Transform> Plan::TransformFrom(const std::string& key, const LOGCOLORSPACEA& space,
                                                     const std::string& context) {
    std::shared_ptr<Made> made;
    {
        const std::lock_guard<std::mutex> held(transformsLock);
        std::shared_ptr<Made>& slot = transforms[key];
        if (!slot) slot = std::make_shared<Made>();
        made = slot;
    }
    // Files of other sources make theirs meanwhile; a failure leaves
    // the slot empty for the next file of this source to try and report.
    const std::lock_guard<std::mutex> making(made->lock);
    if (!made->transform) {
        made->transform = std::make_shared<const Transform>(space, dest, proof ? &*proof : nullptr, context,
                                                            o.controls.Flags());
    }
    return made->transform;
}
