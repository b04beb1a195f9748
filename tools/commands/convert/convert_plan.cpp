#include "commands/convert/convert_plan.h"

Plan::Plan(const ConvertOptions& options)
    : o(options),
      dest(options.to.empty() ? options.chain.link : options.to,
           options.to.empty() ? Profile::Use::Read : Profile::Use::Transform) {
    IntentByName(o.intent, &gamutMatch);
    outSpace = dest.dataSpace();
    if (!o.proof.empty()) proof.emplace(o.proof);
    if (!o.from.empty() && o.from != "srgb") from.emplace(o.from);
    if (o.chain.Chained()) {
        chain.emplace(o.chain, o.to.empty() ? nullptr : &dest, gamutMatch, o.chain.LinkFirst(o.from));
        outSpace = chain->output();
    }
    // A link that ends the chain is no profile of the output's space.
    if (!o.to.empty()) destBytes = dest.Bytes();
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
        made->transform = MakeConversion(space, &dest, proof ? &*proof : nullptr, chain ? &*chain : nullptr, context,
                                         o.controls.Flags() | o.chain.Flags());
    }
    return made->transform;
}
