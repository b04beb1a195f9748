#include "commands/convert/convert_plan.h"

#include <algorithm>
#include <functional>
#include <string_view>

// "lab" is CIELAB through the bundled Lab identity, written without a
// profile: a CIELAB TIFF needs none. Without --to, the --link that ends the
// chain gives the output's space.
Plan::Plan(const ConvertOptions& options)
    : o(options),
      dest(options.to.empty() ? options.chain.link : (options.to == "lab" ? kLabProfile : options.to),
           options.to.empty() ? Profile::Use::Read : Profile::Use::Transform) {
    IntentByName(o.intent, &gamutMatch);
    outSpace = dest.dataSpace();
    if (!o.proof.empty()) proof.emplace(o.proof);
    if (!o.from.empty() && o.from != "srgb" && o.from != "lab") from.emplace(o.from);
    if (o.chain.Chained()) {
        chain.emplace(o.chain, o.to.empty() ? nullptr : &dest, gamutMatch, o.chain.LinkFirst(o.from));
        outSpace = chain->output();
    }
    // A link that ends the chain is no profile of the output's space.
    if (!o.to.empty() && o.to != "lab") destBytes = dest.Bytes();
}

std::shared_ptr<const Transform> Plan::TransformFrom(const std::string& name, const std::vector<uint8_t>* embedded,
                                                     const LOGCOLORSPACEA& space, const std::string& context) {
    const size_t hash = embedded == nullptr ? 0
                                            : std::hash<std::string_view>{}(std::string_view(
                                                  reinterpret_cast<const char*>(embedded->data()), embedded->size()));
    std::shared_ptr<Made> made;
    {
        const std::lock_guard<std::mutex> held(transformsLock);
        const auto same = std::find_if(transforms.begin(), transforms.end(), [&](const std::shared_ptr<Made>& m) {
            return m->name == name && m->hash == hash &&
                   (embedded == nullptr ? m->embedded.empty() : m->embedded == *embedded);
        });
        if (same != transforms.end()) {
            transforms.splice(transforms.begin(), transforms, same);
        } else {
            auto fresh = std::make_shared<Made>();
            fresh->name = name;
            fresh->hash = hash;
            if (embedded != nullptr) fresh->embedded = *embedded;
            transforms.push_front(std::move(fresh));
            if (transforms.size() > kKeptSources) transforms.pop_back();
        }
        made = transforms.front();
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
