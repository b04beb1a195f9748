// Links against ZIZAVAZ.dll's import library and refers to each of the 26
// exports, as a host built with zizavaz.h does. Run, it prints how many
// exports resolved to a non-null address.
#include <cstdio>

#include "zizavaz.h"

// Turns a list of function addresses into a count and an exit status. Naming each function makes
// the linker look for its symbol, so a name the library lacks stops the build before there is
// anything to run. None of the functions is called, so a pass says nothing about how they behave.
int main() {
    // The functions differ in signature, so each address is cast to a plain pointer to fit one
    // array.
    const void* const exports[] = {
        reinterpret_cast<const void*>(&CheckColors),
        reinterpret_cast<const void*>(&CloseColorProfile),
        reinterpret_cast<const void*>(&CreateColorTransformA),
        reinterpret_cast<const void*>(&CreateColorTransformW),
        reinterpret_cast<const void*>(&CreateDeviceLinkProfile),
        reinterpret_cast<const void*>(&DeleteColorTransform),
        reinterpret_cast<const void*>(&GetColorProfileElement),
        reinterpret_cast<const void*>(&GetColorProfileElementTag),
        reinterpret_cast<const void*>(&GetColorProfileFromHandle),
        reinterpret_cast<const void*>(&GetColorProfileHeader),
        reinterpret_cast<const void*>(&GetCountColorProfileElements),
        reinterpret_cast<const void*>(&GetPS2ColorRenderingDictionary),
        reinterpret_cast<const void*>(&GetPS2ColorRenderingIntent),
        reinterpret_cast<const void*>(&GetPS2ColorSpaceArray),
        reinterpret_cast<const void*>(&IsColorProfileTagPresent),
        reinterpret_cast<const void*>(&IsColorProfileValid),
        reinterpret_cast<const void*>(&OpenColorProfileA),
        reinterpret_cast<const void*>(&OpenColorProfileW),
        reinterpret_cast<const void*>(&SelectCMM),
        reinterpret_cast<const void*>(&SetColorProfileElement),
        reinterpret_cast<const void*>(&SetColorProfileElementReference),
        reinterpret_cast<const void*>(&SetColorProfileElementSize),
        reinterpret_cast<const void*>(&SetColorProfileHeader),
        reinterpret_cast<const void*>(&TranslateBitmapBits),
        reinterpret_cast<const void*>(&TranslateColors),
        reinterpret_cast<const void*>(&TranslateLab2Cmyk),
    };
    int resolved = 0;
    // The comparison adds 1 for a non-null address and 0 for a null one.
    for (const void* address : exports) resolved += address != nullptr;
    std::printf("%d\n", resolved);
    // The literal must change together with the list: a 27th entry that resolves would print 27
    // and still exit with 1.
    return resolved == 26 ? 0 : 1;
}
