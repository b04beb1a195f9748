// zizavaz profile run as a user runs it: its JSON against the files' own
// tag tables and the text lcms2 decodes.
#include <lcms2.h>

#include <map>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::RunTool;

// One run takes all the installed profiles, so this also checks that the report keeps the order of
// the arguments: entry i is compared with the bytes of profiles[i]. The expected values are read
// straight from the file, without lcms2.
TEST(ToolProfile, JsonTagsMatchEveryInstalledProfilesOwnTagTable) {
    const std::vector<std::string> profiles = zz::InstalledProfiles();
    ASSERT_FALSE(profiles.empty()) << "icc-profiles-free is not installed";
    std::vector<std::string> args = {"profile", "--json"};
    args.insert(args.end(), profiles.begin(), profiles.end());
    const zz::ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no warnings on well-formed profiles";
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    // Fatal on a mismatch, since the loop indexes the JSON array by the position of the path.
    ASSERT_EQ(doc["profiles"].size(), profiles.size());
    for (size_t i = 0; i < profiles.size(); ++i) {
        const nlohmann::json& p = doc["profiles"][i];
        SCOPED_TRACE(profiles[i]);
        const std::vector<uint8_t> file = zz::ReadFileBytes(profiles[i]);
        EXPECT_EQ(p["path"], profiles[i]);
        EXPECT_EQ(p["header"]["size"], zz::GetBE32(file.data()));
        EXPECT_EQ(p["header"]["signature"], "acsp");
        // An ICC file starts with a 128-byte header, followed by the big-endian tag count and then
        // the tag table.
        const uint32_t count = zz::GetBE32(file.data() + 128);
        ASSERT_EQ(p["tags"].size(), count);
        for (uint32_t t = 0; t < count; ++t) {
            // Each entry is 12 bytes: signature, offset and size, four bytes each. The table
            // starts at 128 + 4 = 132, so the third entry (t = 2) is at 156, and the tool reports
            // it with index 3.
            const uint8_t* entry = file.data() + 132 + 12 * t;
            const nlohmann::json& tag = p["tags"][t];
            EXPECT_EQ(tag["index"], t + 1);
            // The explicit length is needed because a signature is four bytes with no terminating
            // NUL.
            EXPECT_EQ(tag["signature"], std::string(reinterpret_cast<const char*>(entry), 4)) << "tag " << t + 1;
            EXPECT_EQ(tag["offset"], zz::GetBE32(entry + 4)) << "tag " << t + 1;
            EXPECT_EQ(tag["size"], zz::GetBE32(entry + 8)) << "tag " << t + 1;
            const uint32_t offset = zz::GetBE32(entry + 4);
            // The type is not in the table: it is the first four bytes of the tag's data.
            EXPECT_EQ(tag["type"], std::string(reinterpret_cast<const char*>(&file[offset]), 4)) << "tag " << t + 1;
        }
    }
}

TEST(ToolProfile, DecodesDescriptionAndCopyrightText) {
    const zz::ToolRun run = RunTool({"profile", Bundled("sRGB.icc"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> texts;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    for (const auto& tag : doc["profiles"][0]["tags"]) {
        // Only tags the tool decodes to text carry this member, so the map holds just those.
        if (tag.contains("text")) texts[tag["signature"].get<std::string>()] = tag["text"].get<std::string>();
    }
    EXPECT_EQ(texts["desc"], "sRGB");
    EXPECT_EQ(texts["cprt"], "no copyright, use freely");
    // The white point is numbers, so it must have no text.
    EXPECT_EQ(texts.count("wtpt"), 0u);
}

// A named color profile is shown as what it is: its class in words and
// its list of colors by count and first names, in text and JSON.
TEST(ToolProfile, ShowsANamedColorProfilesColors) {
    zz::TempDir dir;
    cmsHPROFILE named = cmsCreateProfilePlaceholder(nullptr);
    cmsSetDeviceClass(named, cmsSigNamedColorClass);
    cmsSetColorSpace(named, cmsSigCmykData);
    cmsSetPCS(named, cmsSigLabData);
    cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 5, 4, "ZZ ", " ink");
    // The prefix and suffix are stored once for the whole list, so the tool has to join them to
    // each name: "ZZ " + "Black" + " ink".
    const char* const names[] = {"Black", "Cyan", "Magenta", "Yellow", "Paper"};
    for (const char* name : names) {
        cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000};
        cmsUInt16Number device[cmsMAXCHANNELS] = {};
        ASSERT_TRUE(cmsAppendNamedColor(list, name, pcs, device));
    }
    ASSERT_TRUE(cmsWriteTag(named, cmsSigNamedColor2Tag, list));
    ASSERT_TRUE(cmsSaveProfileToFile(named, (dir / "named.icc").c_str()));
    // cmsWriteTag keeps its own copy, so the list is still the test's to free.
    cmsFreeNamedColorList(list);
    cmsCloseProfile(named);

    // Four of the five names are shown and "Paper" falls under the dots, while the count still
    // says 5.
    const std::string said = "5 named colors: ZZ Black ink, ZZ Cyan ink, ZZ Magenta ink, ZZ Yellow ink, ...";
    const zz::ToolRun text = RunTool({"profile", dir / "named.icc"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_TRUE(zz::Matches(text.out, "\nClass: +'nmcl' \\(named color\\)\n")) << text.out;
    EXPECT_TRUE(zz::Matches(text.out, "'ncl2' +[0-9]+ +[0-9]+ +'ncl2'  " + said + "\n")) << text.out;
    const zz::ToolRun json = RunTool({"profile", "--json", dir / "named.icc"});
    ASSERT_EQ(json.status, 0) << json.err;
    // The only tag written is the color list, hence index 0.
    EXPECT_EQ(nlohmann::json::parse(json.out)["profiles"][0]["tags"][0]["text"], said);
}

}  // namespace
