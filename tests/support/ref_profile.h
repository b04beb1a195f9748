// lcms2 on the same profiles as the library, for expected values: a profile
// closed at scope end. Header-only, for the test programs that link lcms2.
#ifndef ZZ_REF_PROFILE_H
#define ZZ_REF_PROFILE_H

#include <lcms2.h>

#include <string>

namespace zz {

struct RefProfile {
    cmsHPROFILE profile;
    explicit RefProfile(cmsHPROFILE p) : profile(p) {}
    explicit RefProfile(const std::string& path) : profile(cmsOpenProfileFromFile(path.c_str(), "r")) {}
    ~RefProfile() {
        if (profile != nullptr) cmsCloseProfile(profile);
    }
    RefProfile(const RefProfile&) = delete;
    RefProfile& operator=(const RefProfile&) = delete;
};

}  // namespace zz

#endif
