// zizavaz gamut run as a user runs it: its SVG read back by libxml2 and
// drawn by rsvg-convert, its outlines against lcms2's own Lab of the
// devices' colors, its volumes against argyll's iccgamut, and its refusals.
#include <fcntl.h>
#include <lcms2.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::RunTool;
using Json = nlohmann::json;

// The bytes are copied unchanged, newlines and zero bytes included, so a result can be searched as
// text and also compared byte for byte with another run's file.
std::string Slurp(const std::string& path) {
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A corner or test color in the plane of an outline. For the slices x is a* and y is b*, which is
// how the tests fill it from lcms2's Lab.
struct Point {
    double x, y;
};

// Expects an array of [x, y] number pairs in drawing order. The last point is joined to the first
// by InsideOrOn, so the outline need not repeat its start. An empty array gives an empty polygon.
std::vector<Point> Outline(const Json& points) {
    std::vector<Point> out;
    for (const Json& p : points) out.push_back({p[0].get<double>(), p[1].get<double>()});
    return out;
}

// Inside the closed polygon, or within `tolerance` of an edge.
bool InsideOrOn(const std::vector<Point>& polygon, Point p, double tolerance) {
    bool inside = false;
    // j trails i by one corner and starts at the last, which closes the polygon. With no corners j
    // wraps around, but the loop body does not run and the answer is false.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // Even-odd rule with a ray towards larger x. A corner at exactly p.y counts as not above
        // it, so two edges sharing a corner are not both counted by mistake, and a horizontal edge
        // is skipped before the division by b.y - a.y. For the square (0,0) to (2,2) and p =
        // (1,1), the right edge flips the answer (1 < 2) and the left does not (1 < 0 is false).
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double len2 = ex * ex + ey * ey;
        // The nearest point of the edge, as a fraction from a to b, clamped so that it stays on
        // the segment. For the edge (0,0) to (4,0) and p = (5,1), 20/16 becomes 1 and the distance
        // is taken to (4,0), about 1.41. Two equal corners have no direction, so t is 0 and the
        // distance is to the corner.
        const double t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len2, 0.0, 1.0) : 0;
        if (std::hypot(a.x + t * ex - p.x, a.y + t * ey - p.y) <= tolerance) return true;
    }
    return inside;
}

// The elements an XPath expression selects in `doc`.
int Count(xmlDocPtr doc, const std::string& xpath) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // SVG elements are in a namespace, and an unprefixed name in XPath 1.0 matches only elements
    // without one. Without this prefix the checks that expect zero scripts or images would pass
    // whatever the file held.
    xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    // -1 stands for an expression that failed or gave no node set, so that a mistyped XPath cannot
    // pass for a count of 0.
    const int n = result != nullptr && result->nodesetval != nullptr ? result->nodesetval->nodeNr : -1;
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return n;
}

// Reads the first selected node only. No match and a missing attribute both give an empty string,
// so callers that compare two results must also rule out that both are empty.
std::string Attribute(xmlDocPtr doc, const std::string& xpath, const char* name) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    std::string value;
    if (result != nullptr && result->nodesetval != nullptr && result->nodesetval->nodeNr > 0) {
        // xmlGetProp hands over a newly allocated copy, which is why it is freed here once its
        // text is in `value`.
        xmlChar* v = xmlGetProp(result->nodesetval->nodeTab[0], BAD_CAST name);
        if (v != nullptr) value = reinterpret_cast<const char*>(v);
        xmlFree(v);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return value;
}

// One run is checked three ways: the directory for leftovers, the parsed XML for its elements, and
// the drawn picture for its pixels. data-profile numbers the profiles in argument order, so 0 is
// sRGB and 1 is the CMYK press.
TEST(ToolGamut, SvgParsesHoldsOneOutlinePerProfileAndSliceAndRendersInTheLegendsColors) {
    zz::TempDir dir;
    const std::string svg = dir / "gamuts.svg";
    const zz::ToolRun run = RunTool({"gamut", Bundled("sRGB.icc"), Bundled("default_cmyk.icc"), "-o", svg, "--slices",
                                     "30,50,70,90", "--resolution", "16"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("sRGB.icc: [0-9]+ cubic CIELAB units \\(sRGB\\)\n"))) << run.out;
    EXPECT_EQ(zz::DirectoryNames(dir.path()), std::vector<std::string>{"gamuts.svg"}) << "no temporary left";

    const std::string text = Slurp(svg);
    // The parser is kept off the network and its own messages are muted, so a malformed file shows
    // up only as the null document tested next.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "gamuts.svg", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << "the SVG is not well-formed XML";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlDocGetRootElement(doc)->name)), "svg");
    // Self-contained: nothing runs, nothing is fetched.
    EXPECT_EQ(Count(doc, "//s:script | //s:image | //s:style | //@*[local-name()='href']"), 0);
    // A plain text search also reaches references inside attribute values such as a fill or a clip
    // path, which the XPath above does not look at.
    EXPECT_EQ(text.find("url("), std::string::npos);
    for (int profile = 0; profile < 2; ++profile) {
        SCOPED_TRACE(profile);
        for (const char* L : {"30", "50", "70", "90"}) {
            EXPECT_EQ(Count(doc, "//s:polygon[@class='slice'][@data-profile='" + std::to_string(profile) +
                                     "'][@data-L='" + L + "']"),
                      1)
                << "L* " << L;
        }
        // With one outline found at each of the four lightnesses, a total of 4 rules out an extra
        // slice at some other lightness.
        EXPECT_EQ(Count(doc, "//s:polygon[@class='slice'][@data-profile='" + std::to_string(profile) + "']"), 4);
        EXPECT_EQ(Count(doc, "//s:polygon[@class='projection'][@data-profile='" + std::to_string(profile) + "']"), 1);
        EXPECT_EQ(Count(doc, "//s:polygon[@class='hue'][@data-profile='" + std::to_string(profile) + "']"), 6)
            << "the six primary and secondary hues";
    }
    // The legend names each profile by its description.
    EXPECT_EQ(Count(doc, "//s:text[starts-with(., 'sRGB  (RGB, volume ')]"), 1);
    EXPECT_EQ(Count(doc, "//s:text[starts-with(., 'Artifex CMYK SWOP Profile  (CMYK, volume ')]"), 1);
    const std::string colors[2] = {Attribute(doc, "//s:line[@class='legend'][@data-profile='0']", "stroke"),
                                   Attribute(doc, "//s:line[@class='legend'][@data-profile='1']", "stroke")};
    EXPECT_EQ(Attribute(doc, "//s:polygon[@class='slice'][@data-profile='1']", "stroke"), colors[1]);
    xmlFreeDoc(doc);
    // This also fails if neither legend line was found, since both colors would then be empty and
    // equal.
    ASSERT_NE(colors[0], colors[1]);

    const std::string png = dir / "gamuts.png";
    ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + svg + "' 2>/dev/null").c_str()), 0)
        << "rsvg-convert (librsvg2-bin) cannot draw it";
    const zz::Pixels p = zz::ReadPng(png);
    // The pixel loop below reads three bytes of each pixel, so a gray picture has to stop the test
    // here.
    ASSERT_GE(p.channels, 3u);
    // White under everything; each legend color in many pixels below the
    // legend, where only the outlines are drawn in color.
    EXPECT_EQ(p.data[0], 255);
    EXPECT_EQ(p.data[1], 255);
    EXPECT_EQ(p.data[2], 255);
    for (const std::string& color : colors) {
        // Drops the leading sign and reads the six hex digits as one number: ff8000 gives red 255
        // from the top byte, green 128 from the middle one and blue 0.
        const unsigned rgb = std::stoul(color.substr(1), nullptr, 16);
        size_t pixels = 0;
        for (uint32_t y = 120; y < p.height; ++y) {
            for (uint32_t x = 0; x < p.width; ++x) {
                // Stepping by the picture's own channel count lets the same loop read RGB and
                // RGBA.
                const uint8_t* px = &p.data[(static_cast<size_t>(y) * p.width + x) * p.channels];
                // Only exact matches count. Pixels that antialiasing blends with the white ground
                // are left out, so the total is lower than the area the lines touch.
                pixels += px[0] == (rgb >> 16) && px[1] == (rgb >> 8 & 255) && px[2] == (rgb & 255);
            }
        }
        EXPECT_GT(pixels, 500u) << color;
    }
}

// lcms2's Lab (relative colorimetric, D50) of device colors of a profile.
class LcmsLab {
public:
    // `cmyk` has to agree with the color space of the profile, because it picks both the pixel
    // format of the transform and the number of values read per color.
    LcmsLab(const std::string& profile, bool cmyk) : channels_(cmyk ? 4 : 3) {
        cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
        // A null white point makes lcms2 use D50.
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        xform_ = cmsCreateTransform(in, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                    INTENT_RELATIVE_COLORIMETRIC, 0);
        // The transform keeps what it needs from both profiles, so they can be closed now. Only
        // xform_ lives on, until the destructor.
        cmsCloseProfile(lab);
        cmsCloseProfile(in);
    }
    ~LcmsLab() { cmsDeleteTransform(xform_); }
    // Device values 0..1 (lcms2 takes CMYK in percent).
    cmsCIELab operator()(const std::array<double, 4>& c) const {
        double device[4];
        // For RGB the fourth value of `c` is ignored and device[3] stays unset, since the
        // transform reads only three.
        for (unsigned i = 0; i < channels_; ++i) device[i] = channels_ == 4 ? c[i] * 100 : c[i];
        cmsCIELab lab;
        cmsDoTransform(xform_, device, &lab, 1);
        return lab;
    }

private:
    unsigned channels_;
    cmsHTRANSFORM xform_ = nullptr;
};

// Colors of the device at exactly lightness L: along random lines of its
// surface (RGB: the cube's faces; CMYK: the ink-limited hypercube's faces
// and lines through it) where L crosses, found by bisection.
std::vector<cmsCIELab> ColorsAtLightness(const LcmsLab& lab, bool cmyk, double ink, double black, double L) {
    // The fixed seed gives the same lines on each run, so a color that falls outside an outline
    // can be found again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    const unsigned channels = cmyk ? 4 : 3;
    std::vector<cmsCIELab> found;
    for (int line = 0; line < 1500; ++line) {
        std::array<double, 4> base{unit(random), unit(random), unit(random), unit(random)};
        const unsigned along = line % channels;
        const unsigned fixed = (line / channels) % channels;
        if (fixed != along) base[fixed] = line % 2;
        // Scaled after the pinning, so a black channel pinned at 1 ends up at the black limit and
        // not above it.
        if (cmyk) base[3] *= black;
        // The line's end: as far as the channel and the ink limit allow.
        double sumOthers = 0;
        for (unsigned c = 0; c < channels; ++c) sumOthers += c == along ? 0 : base[c];
        // With an ink limit of 3.0 and the other inks at 0.9, 0.8 and 0.7, 0.6 is left for this
        // channel. For RGB the line runs the full length of 1.
        const double top = std::min(along == 3 && cmyk ? black : 1.0, cmyk ? ink - sumOthers : 1.0);
        // The other inks already use up the limit, so no allowed color lies along this line.
        if (top <= 0) continue;
        // `t` is the fraction of the allowed length, not the channel value: with `top` at 0.6, t =
        // 0.5 sets the channel to 0.3.
        auto at = [&](double t) {
            std::array<double, 4> c = base;
            c[along] = t * top;
            return lab(c);
        };
        // Lightness may cross L more than once along a line, so the line is first cut into 32
        // steps and each step with a change of sign gives one color.
        constexpr int kSteps = 32;
        double previous = at(0).L - L;
        for (int k = 1; k <= kSteps; ++k) {
            double lo = (k - 1.0) / kSteps;
            double hi = static_cast<double>(k) / kSteps;
            const double here = at(hi).L - L;
            // A lightness of exactly L counts as not below it. A step that lands on L is therefore
            // a crossing coming from below, and the step that climbs on from there is not a second
            // one.
            if ((previous < 0) != (here < 0)) {
                // Bisection has to keep the crossing between lo and hi. When lightness rises, a
                // middle below L replaces lo, and when it falls, a middle at or above L does.
                const bool rising = previous < 0;
                // Thirty halvings shrink a step of 1/32 to about 3e-11 of the line, so the color
                // found sits on L to well within the test's tolerance.
                for (int i = 0; i < 30; ++i) {
                    const double mid = (lo + hi) / 2;
                    ((at(mid).L < L) == rising ? lo : hi) = mid;
                }
                found.push_back(at((lo + hi) / 2));
            }
            previous = here;
        }
    }
    return found;
}

// The ink and black limits come from the tool's own JSON, so lcms2 samples the same set of colors
// that the tool says it measured. The slices then have to hold those colors, and a very distant
// color must stay out.
TEST(ToolGamut, EverySurfaceColorLiesInsideItsSliceOutlineAndAFarColorOutsideAll) {
    const zz::ToolRun run = RunTool({"gamut", Bundled("sRGB.icc"), Bundled("default_cmyk.icc"), "--json", "--slices",
                                     "25,50,75"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json doc = Json::parse(run.out);
    ASSERT_EQ(doc["profiles"].size(), 2u);
    for (const Json& profile : doc["profiles"]) {
        const bool cmyk = profile["space"] == "CMYK";
        SCOPED_TRACE(profile["profile"].get<std::string>());
        const LcmsLab lab(profile["profile"].get<std::string>(), cmyk);
        // The JSON gives percent and the sampling works in sums of channels: an ink limit of 300
        // becomes 3.0. The values for RGB are placeholders that ColorsAtLightness does not use.
        const double ink = cmyk ? profile["inkLimit"].get<double>() / 100 : 3;
        const double black = cmyk ? profile["blackLimit"].get<double>() / 100 : 1;
        for (const Json& slice : profile["slices"]) {
            const double L = slice["L"].get<double>();
            const std::vector<Point> outline = Outline(slice["outline"]);
            ASSERT_FALSE(outline.empty()) << "L* " << L;
            const std::vector<cmsCIELab> colors = ColorsAtLightness(lab, cmyk, ink, black, L);
            // Without enough colors the loop below would prove little, and with none it would pass
            // without a single check.
            EXPECT_GT(colors.size(), 100u) << "L* " << L;
            for (const cmsCIELab& c : colors) {
                // The slack is one unit in the a*b* plane, measured to the nearest edge, and
                // applies only to colors that lie outside the outline.
                EXPECT_TRUE(InsideOrOn(outline, {c.a, c.b}, 1.0))
                    << "L* " << L << ": Lab " << c.L << " " << c.a << " " << c.b << " outside";
            }
            // Guards against an outline that passes the loop above by being far too large. The
            // chroma of this color is about 170.
            EXPECT_FALSE(InsideOrOn(outline, {120, 120}, 0)) << "L* " << L;
        }
        EXPECT_FALSE(InsideOrOn(Outline(profile["projection"]), {120, 120}, 0));
        for (const Json& hue : profile["hues"]) {
            EXPECT_GT(hue["cusp"]["C"].get<double>(), 40) << "hue " << hue["hue"];
        }
    }
}

// The RGB and CMYK device profiles (input, display, output, color space)
// of the bundled set and of icc-profiles-free, colord-data and argyll.
// A file whose bytes an earlier one has (the bundled sRGB is Debian's) is
// left out.
std::vector<std::string> DeviceProfiles() {
    std::vector<std::string> found = {Bundled("sRGB.icc"), Bundled("default_cmyk.icc")};
    // The contents as strings: GCC 12 at -O3 warns of an impossible memcmp
    // bound in the three-way comparison of byte vectors.
    const auto contents = [](const std::string& path) {
        const std::vector<uint8_t> bytes = zz::ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    // Starting with the two bundled profiles makes a system copy of either one the duplicate, and
    // keeps the bundled paths at the front of the list.
    std::set<std::string> seen = {contents(found[0]), contents(found[1])};
    for (const char* dir : {"/usr/share/color/icc", "/usr/share/color/icc/colord", "/usr/share/color/argyll/ref"}) {
        for (const std::string& name : zz::DirectoryNames(dir)) {
            const std::string path = std::string(dir) + "/" + name;
            std::ifstream in(path, std::ios::binary);
            // In an ICC header the profile class is at bytes 12 to 15 and the color space at 16 to
            // 19, so 20 bytes are enough to choose by.
            char header[20] = {};
            // Skips whatever cannot supply 20 bytes, such as a shorter file or a subdirectory.
            if (!in.read(header, sizeof header)) continue;
            const std::string cls(header + 12, 4);
            const std::string space(header + 16, 4);
            // The insert comes last in the condition, so the whole file is read and remembered
            // only if its class and space qualify. It reports false for contents already seen.
            if ((cls == "mntr" || cls == "scnr" || cls == "prtr" || cls == "spac") &&
                (space == "RGB " || space == "CMYK") && seen.insert(contents(path)).second) {
                found.push_back(path);
            }
        }
    }
    return found;
}

// argyll's volume of each profile (relative colorimetric, its default
// surface detail), all iccgamut runs at once; 0 where argyll cannot read
// the profile (it takes no version 4 profiles).
std::vector<double> ArgyllVolumes(const std::vector<std::string>& profiles, const zz::TempDir& dir) {
    std::vector<int> pids;
    // The files are named by index, so profiles of the same name from different directories do not
    // collide, and log i belongs to profile i.
    for (size_t i = 0; i < profiles.size(); ++i) {
        // iccgamut writes its .gam beside the profile: it reads a copy.
        const std::string copy = dir / (std::to_string(i) + ".icc");
        std::filesystem::copy_file(profiles[i], copy);
        const std::string log = dir / (std::to_string(i) + ".log");
        const pid_t pid = fork();
        // The child sends both of its output streams to the log and becomes iccgamut. It leaves
        // through _exit if that fails, so that it does not run the test program's exit handlers or
        // flush its copied buffers.
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execlp("iccgamut", "iccgamut", "-v", "-i", "r", copy.c_str(), static_cast<char*>(nullptr));
            // Reached only if iccgamut could not be started. The parent looks for this 127 to tell
            // a missing program from a profile that argyll refused.
            _exit(127);
        }
        pids.push_back(pid);
    }
    std::vector<double> volumes;
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        // Each log is read only after its own process has ended, so it is complete. Waiting in
        // starting order costs nothing, since the others go on running meanwhile.
        waitpid(pids[i], &status, 0);
        EXPECT_NE(WEXITSTATUS(status), 127) << "iccgamut is missing (apt-get install argyll)";
        std::smatch m;
        const std::string log = Slurp(dir / (std::to_string(i) + ".log"));
        const bool found = std::regex_search(log, m, std::regex("Total volume of gamut is ([0-9.]+) cubic"));
        // A log without a volume gives 0, which the comparison takes as a sign to skip the
        // profile.
        volumes.push_back(found ? std::stod(m[1]) : 0);
    }
    return volumes;
}

TEST(ToolGamut, VolumesAgreeWithArgyllWithinThreePercent) {
    const std::vector<std::string> profiles = DeviceProfiles();
    zz::TempDir dir;
    const std::vector<double> argyll = ArgyllVolumes(profiles, dir);
    std::vector<std::string> args = {"gamut"};
    args.insert(args.end(), profiles.begin(), profiles.end());
    const zz::ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // One line per profile: "PROFILE: VOLUME cubic CIELAB units ...".
    std::vector<double> volumes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // The size is tested first, so a surplus line that looks like a volume cannot index past
        // the end of `profiles`.
        if (volumes.size() < profiles.size() &&
            std::regex_search(line, m, std::regex("^(.*): ([0-9]+) cubic CIELAB units"))) {
            EXPECT_EQ(m[1], profiles[volumes.size()]);
            volumes.push_back(std::stod(m[2]));
        }
    }
    // The loop below uses one index for both lists, so it must not start unless their lengths
    // agree.
    ASSERT_EQ(volumes.size(), profiles.size()) << run.out;
    size_t compared = 0;
    std::string table = "profile | ours | argyll | difference\n";
    for (size_t i = 0; i < profiles.size(); ++i) {
        const double ours = volumes[i];
        char row[512];
        if (argyll[i] == 0) {
            std::snprintf(row, sizeof row, "%s | %.0f | (argyll cannot read it) |\n", profiles[i].c_str(), ours);
            table += row;
            continue;
        }
        ++compared;
        // A signed fraction of argyll's volume: 820000 against 800000 is 0.025, shown as +2.50 %.
        // The limit applies in both directions.
        const double difference = ours / argyll[i] - 1;
        std::snprintf(row, sizeof row, "%s | %.0f | %.0f | %+.2f %%\n", profiles[i].c_str(), ours, argyll[i],
                      difference * 100);
        table += row;
        EXPECT_LE(std::fabs(difference), 0.03) << profiles[i] << ": ours " << ours << ", argyll's " << argyll[i];
    }
    // Skipped profiles do not fail, so without this the test could pass with hardly anything
    // compared.
    EXPECT_GE(compared, 15u) << "argyll read too few profiles";
    std::printf("%s", table.c_str());
}

TEST(ToolGamut, ImageColorsBecomeAThinnedCloudOfDots) {
    zz::TempDir dir;
    const std::string svg = dir / "photo.svg";
    const zz::ToolRun run = RunTool({"gamut", "--image", "/usr/share/backgrounds/mate/nature/FreshFlower.jpg",
                                     Bundled("sRGB.icc"), Bundled("default_cmyk.icc"), "-o", svg, "--json",
                                     "--resolution", "16"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json doc = Json::parse(run.out);
    const std::string text = Slurp(svg);
    size_t dots = 0;
    // Counts the opening of each circle element in the raw text; searching on from at + 1 keeps
    // the same one from being found twice.
    for (size_t at = text.find("<circle"); at != std::string::npos; at = text.find("<circle", at + 1)) ++dots;
    EXPECT_GT(dots, 500u);
    EXPECT_LE(dots, 4000u);
    // A photo's colors all fit sRGB, its saturated flower not the press.
    EXPECT_LT(doc["profiles"][0]["imageOutside"].get<double>(), 2);
    // The profiles are in argument order: 0 is sRGB and 1 the CMYK press.
    EXPECT_GT(doc["profiles"][1]["imageOutside"].get<double>(), 20);
}

// --image reads a band at a time, as convert does: a 6000 x 6000 image
// (108 MB as RGB) in less than half that, and --max-pixels refuses it in
// convert's words.
TEST(ToolGamut, ImageReadInBandsUpToMaxPixels) {
    zz::TempDir dir;
    const std::string png = dir / "black.png";
    zz::WriteBlackPng(png, 6000, 6000);
    const zz::ToolRun read = RunTool({"gamut", "--image", png, Bundled("sRGB.icc")});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(std::regex_search(read.out, std::regex("sRGB.icc: [0-9]+ cubic CIELAB units .*, 0.0 % of the image's "
                                                       "colors outside")))
        << read.out;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The bound is 50,331,648 bytes, under half of the 108,000,000 the decoded image would take.
    // Builds with address or thread sanitizer skip it, because their own bookkeeping adds to the
    // peak.
    EXPECT_LT(read.peakBytes, uint64_t{48} << 20) << (read.peakBytes >> 20) << " MB";
#endif
    // The option itself is valid, so exceeding it is a failure to read the image with status 1,
    // not a usage error with status 2.
    const zz::ToolRun limited = RunTool({"gamut", "--image", png, Bundled("sRGB.icc"), "--max-pixels", "1000"});
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(std::regex_search(limited.err, std::regex("^zizavaz: cannot read '.*black.png': the image is 6000 x "
                                                          "6000 pixels, more than the limit of 1000 \\(--max-pixels "
                                                          "raises it\\)\\n$")))
        << limited.err;
}

// A sampling that cannot be measured in bounded memory is refused before it
// starts, naming the resolution that can: a CMYK profile at --resolution
// 256 would take some 8 GB.
TEST(ToolGamut, OversizedSamplingRefusedUpFront) {
    // The address space is capped at 1 GiB, so a run that tried to hold the samples would run out
    // of memory instead of printing this message. sRGB comes first and could be measured, yet
    // standard output has to stay empty.
    const zz::ToolRun run = zz::RunToolWithAddressLimit({"gamut", Bundled("sRGB.icc"), Bundled("default_cmyk.icc"),
                                                         "--resolution", "256"},
                                                        uint64_t{1} << 30);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(std::regex_search(run.err, std::regex("^zizavaz: cannot measure the gamut of '.*default_cmyk.icc': "
                                                      "--resolution 256 samples 51121926 CMYK colors, more than the "
                                                      "4000000 a gamut is measured from \\(--resolution 70 or "
                                                      "less\\)\n$")))
        << run.err;
}

// The measurement is shared out among threads: any number of them writes
// the same SVG, JSON and volumes as one, byte for byte.
TEST(ToolGamut, SameOutputsOnOneThreadAsOnMany) {
    zz::TempDir dir;
    std::string first;
    // The single thread has to come first, because its output becomes the reference for the
    // others.
    for (const char* threads : {"1", "2", "7"}) {
        SCOPED_TRACE(std::string("-j ") + threads);
        const std::string svg = dir / (std::string("j") + threads + ".svg");
        const zz::ToolRun run = RunTool({"gamut", Bundled("sRGB.icc"), Bundled("default_cmyk.icc"), "-o", svg, "--json",
                                         "--resolution", "12", "-j", threads});
        ASSERT_EQ(run.status, 0) << run.err;
        // The SVG's path changes with each round, so the outputs can only be equal if standard
        // output does not contain it.
        const std::string outputs = run.out + Slurp(svg);
        if (first.empty()) {
            first = outputs;
        } else {
            // A plain truth test keeps a failure from printing two whole documents.
            EXPECT_TRUE(outputs == first) << "outputs differ from one thread's";
        }
    }
}

// A CMYK gamut holds its samples compactly and frees the device colors
// once they are translated: the press at the default resolution (424710
// colors, all outlines drawn) in well under 85 MB, on a set number of
// threads (each has its own malloc arena).
TEST(ToolGamut, CmykMeasuredInLittleMemory) {
    zz::TempDir dir;
    const zz::ToolRun run = RunTool({"gamut", Bundled("default_cmyk.icc"), "-o", dir / "press.svg", "--json", "-j",
                                     "4"});
    ASSERT_EQ(run.status, 0) << run.err;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The bound of 40 MiB covers the whole process and comes to about 99 bytes for each of the
    // 424710 colors.
    EXPECT_LT(run.peakBytes, uint64_t{40} << 20) << (run.peakBytes >> 20) << " MB";
#endif
}

TEST(ToolGamut, ProgressOnATerminalForLargeSamplings) {
    zz::TempDir dir;
    std::vector<std::string> args = {"gamut", Bundled("sRGB.icc"), "--resolution", "100"};
    const zz::ToolRun shown = zz::RunToolOnTerminal(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(std::regex_search(shown.err, std::regex("sampling .*sRGB.icc \\[#+\\] 100%  [0-9]+/[0-9]+ colors")))
        << shown.err;
    // The same command is run again with only --quiet added, so the empty output is due to that
    // option and not to a smaller sampling.
    args.push_back("--quiet");
    EXPECT_EQ(zz::RunToolOnTerminal(args).err, "");
}

// The cases cover both kinds of failure: status 1 for a profile that cannot be used, status 2 for
// bad arguments. The last row puts the bad profile behind two good ones, and it too must leave no
// SVG.
TEST(ToolGamut, BadInputFailsInWordsAndLeavesNoFile) {
    zz::TempDir dir;
    // A device link, made by lcms2 from sRGB to itself.
    const std::string link = dir / "link.icc";
    {
        // The block keeps this handle apart from the path of the same name declared after it, and
        // the link is on disk before any case runs.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM xform = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsHPROFILE dl = cmsTransform2DeviceLink(xform, 4.3, 0);
        ASSERT_TRUE(cmsSaveProfileToFile(dl, link.c_str()));
        cmsCloseProfile(dl);
        cmsDeleteTransform(xform);
        cmsCloseProfile(srgb);
    }
    const std::string out = dir / "out.svg";
    const std::string srgb = Bundled("sRGB.icc");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{link}, 1, "cannot measure the gamut of '.*link.icc': it is a device link"},
        {{"/usr/share/color/icc/colord/Crayons.icc"}, 1, "Crayons.icc': it is a named color profile"},
        {{dir / "missing.icc"}, 1, "cannot open profile '.*missing.icc': the file does not exist"},
        {{"/usr/share/color/icc/LCMSLABI.ICM"}, 1, "its color space is not RGB, CMYK or gray"},
        {{srgb, "--intent", "vivid"}, 2, "--intent: vivid not in"},
        {{srgb, "--slices", ""}, 2, "--slices needs at least one number"},
        {{srgb, "--slices", " , "}, 2, "--slices needs at least one number"},
        {{srgb, "--slices", "50,120"}, 2, "--slices takes numbers from 0 to 100, not '120'"},
        {{srgb, srgb, link}, 1, "it is a device link"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"gamut", "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zz::ToolRun run = RunTool(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A dot does not match a newline here, so the expected words have to be on the same line
        // as the program's name.
        EXPECT_TRUE(std::regex_search(run.err, std::regex(std::string("^zizavaz: ") + ".*" + c.message))) << run.err;
        // A failed run prints a single line, and a usage error prints three.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 1 ? 1 : 3) << run.err;
        // Only the link made above may remain, so neither out.svg nor a temporary has been left.
        EXPECT_EQ(zz::DirectoryNames(dir.path()), std::vector<std::string>{"link.icc"});
    }
}

// The JSON tells the darkest color within the ink limits apart from the
// profile's black point (lcms2's detection, as black point compensation
// takes it): on a press they differ.
TEST(ToolGamut, JsonNamesTheDarkestColorAndTheBlackPoint) {
    const zz::ToolRun run = RunTool({"gamut", "default_cmyk.icc", "sRGB.icc", "--json", "--resolution", "9"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json doc = Json::parse(run.out);
    for (const Json& p : doc["profiles"]) {
        const std::string name = p["profile"].get<std::string>();
        SCOPED_TRACE(name);
        EXPECT_FALSE(p.contains("black")) << "a name that says neither";
        // Stops the test if either key is missing, because nlohmann's [] on a const object
        // requires the key to exist.
        ASSERT_TRUE(p.contains("darkest") && p.contains("blackPoint"));
        cmsHPROFILE profile = cmsOpenProfileFromFile(Bundled(name.c_str()).c_str(), "r");
        ASSERT_NE(profile, nullptr);
        cmsCIEXYZ xyz{};
        ASSERT_TRUE(cmsDetectBlackPoint(&xyz, profile, INTENT_RELATIVE_COLORIMETRIC, 0));
        cmsCloseProfile(profile);
        cmsCIELab lab{};
        // lcms2 reports the black point as XYZ, while the JSON holds Lab, so it is converted
        // against the D50 white.
        cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
        EXPECT_NEAR(p["blackPoint"]["L"].get<double>(), lab.L, 0.01);
        EXPECT_NEAR(p["blackPoint"]["a"].get<double>(), lab.a, 0.01);
        EXPECT_NEAR(p["blackPoint"]["b"].get<double>(), lab.b, 0.01);
    }
    const Json& press = doc["profiles"][0];
    // default_cmyk.icc comes first in this command, so index 0 is the press. The size of the gap
    // is tested, not which of the two is darker.
    EXPECT_GT(std::abs(press["darkest"]["L"].get<double>() - press["blackPoint"]["L"].get<double>()), 1.0);
}

}  // namespace
