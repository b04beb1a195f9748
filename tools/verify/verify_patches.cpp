/*
 * Turns a CGATS file into patches and pairs the patches of two such files. Reading locates the
 * columns by field name once, then converts each row through them, taking Lab as given or
 * computing it from XYZ. Pairing tries the sample ids first and falls back to device values, so
 * what reading records about ids and device space decides which way is open. Bad input ends in a
 * failure that names the file.
 */
#include "verify/verify_patches.h"

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "commands/translate_cgats.h"
#include "support/color_values.h"
#include "support/errors.h"

namespace {

// The columns of `names` in `table`, or none when one is missing.
std::vector<size_t> Columns(const CgatsTable& table, const std::vector<std::string>& names) {
    // The indices keep the order of `names`, so callers can read the numbers by position. One
    // missing name discards them all, which makes an empty result mean that the set is absent.
    std::vector<size_t> at;
    for (const std::string& name : names) {
        const int i = FieldIndex(table, name);
        if (i < 0) return {};
        at.push_back(static_cast<size_t>(i));
    }
    return at;
}

std::vector<double> Numbers(const PatchFile& file, const CgatsTable& table, size_t row, const std::vector<size_t>& at,
                            double scale) {
    std::vector<double> numbers;
    for (size_t column : at) {
        const std::string& word = table.rows[row][column];
        double value = 0;
        if (!ParseNumber(word, &value)) {
            Fail(file.shown + ", set " + std::to_string(row + 1), Quoted(word) + " is not a number");
        }
        // Dividing by `scale` brings the file's units to the tool's; Lab and XYZ pass 1.0 and stay
        // as written.
        numbers.push_back(value / scale);
    }
    return numbers;
}

// The device values as a key: the numbers as written to two decimals.
std::string DeviceKey(const std::vector<double>& device) {
    std::string key;
    // Rounding lets values that differ only by tiny noise match. The space after each number keeps
    // 1, 23 apart from 12, 3.
    for (double v : device) key += FormatNumber(v, 2) + " ";
    return key;
}

}  // namespace

PatchFile ReadPatches(const std::string& path) {
    PatchFile file;
    file.shown = Quoted(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) FailErrno("cannot read " + file.shown, errno);
    std::ostringstream text;
    text << in.rdbuf();
    if (!IsCgats(text.str())) Fail(file.shown, "not a CGATS measurement file (no BEGIN_DATA_FORMAT)");
    const CgatsTable table = ParseCgats(text.str(), path);

    const std::vector<size_t> lab = Columns(table, {"LAB_L", "LAB_A", "LAB_B"});
    const std::vector<size_t> xyz = Columns(table, {"XYZ_X", "XYZ_Y", "XYZ_Z"});
    if (lab.empty() && xyz.empty()) Fail(file.shown, "the CGATS table has neither LAB_L/A/B nor XYZ_X/Y/Z fields");
    CgatsFields device;
    std::vector<size_t> deviceAt;
    // CMYK is tried first, so a file with both sets is read as CMYK. With neither, `file.device`
    // stays Other and the patches carry no device values.
    for (Space space : {Space::Cmyk, Space::Rgb}) {
        device = FieldsOf(space);
        deviceAt = Columns(table, device.names);
        if (!deviceAt.empty()) {
            file.device = space;
            break;
        }
    }
    const int id = FieldIndex(table, "SAMPLE_ID");
    file.ids = id >= 0;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        Patch patch;
        patch.id = file.ids ? table.rows[r][static_cast<size_t>(id)] : std::to_string(r + 1);
        if (!deviceAt.empty()) patch.device = Numbers(file, table, r, deviceAt, device.scale);
        // Measured Lab wins when the file has both; XYZ is converted only as a substitute.
        if (!lab.empty()) {
            const std::vector<double> v = Numbers(file, table, r, lab, 1.0);
            patch.lab = {v[0], v[1], v[2]};
        } else {
            const std::vector<double> v = Numbers(file, table, r, xyz, 1.0);
            patch.lab = LabOfXyz(v[0], v[1], v[2]);
        }
        file.patches.push_back(patch);
    }
    if (file.patches.empty()) Fail(file.shown, "the CGATS table holds no patches");
    return file;
}

std::vector<PatchPair> MatchPatches(const PatchFile& a, const PatchFile& b, std::string* how) {
    std::vector<PatchPair> pairs;
    if (a.ids && b.ids) {
        std::map<std::string, const Patch*> byId;
        // emplace keeps the first patch of a repeated id. The map points into `b.patches`, but
        // each pair copies the Lab out, so only `a` must outlive the result, with its patches
        // unmoved.
        for (const Patch& p : b.patches) byId.emplace(p.id, &p);
        for (const Patch& p : a.patches) {
            const auto found = byId.find(p.id);
            // A single unmatched id abandons this way of pairing, so the sizes below are equal
            // only if every patch of `a` was found.
            if (found == byId.end()) break;
            pairs.push_back({&p, found->second->lab});
        }
        if (pairs.size() == a.patches.size()) {
            *how = "id";
            return pairs;
        }
        // Partial id pairs must go before the device pass, or their patches would appear twice.
        pairs.clear();
    }
    // Values from different spaces, or none, cannot be compared; past this check both files hold
    // the same known space.
    if (a.device == Space::Other || a.device != b.device) {
        Fail(a.shown + " and " + b.shown,
             "the patches cannot be paired: the files share neither every SAMPLE_ID nor their device values");
    }
    std::map<std::string, const Patch*> byDevice;
    for (const Patch& p : b.patches) byDevice.emplace(DeviceKey(p.device), &p);
    for (const Patch& p : a.patches) {
        // Several patches of `a` may share one partner here, since entries are not removed once
        // matched.
        const auto found = byDevice.find(DeviceKey(p.device));
        if (found == byDevice.end()) {
            Fail(a.shown + " and " + b.shown, "patch " + p.id + " of the first file has no patch of the same " +
                                                  SpaceName(a.device) + " values in the second");
        }
        pairs.push_back({&p, found->second->lab});
    }
    *how = "device values";
    return pairs;
}
