// The tool's help and version, and each command's synopsis as the tool
// prints it, the man page writes it and the README shows it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Matches;
using zz::RunTool;

TEST(ToolUsage, HelpAndVersion) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    const Row rows[] = {
        {{"--help"}, "profile.*\n.*convert.*\n.*translate.*\n.*lab2cmyk.*\n.*gamut.*\n.*verify"},
        {{"help"}, "Usage: zizavaz"},
        // The numbers of the library header, which the build takes its version from.
        {{"--version"},
         "^zizavaz " + std::to_string(ZIZAVAZ_VERSION_MAJOR) + "\\." + std::to_string(ZIZAVAZ_VERSION_MINOR) + "\\." +
             std::to_string(ZIZAVAZ_VERSION_PATCH) + "\n$"},
        {{"profile", "--help"}, "Usage: zizavaz profile [^]*Example:\n  zizavaz profile"},
        {{"convert", "--help"}, "Usage: zizavaz convert [^]*--proof[^]*--max-pixels[^]*Examples?:\n  zizavaz convert"},
        {{"translate", "--help"}, "Usage: zizavaz translate [^]*Example:\n  zizavaz translate"},
        {{"lab2cmyk", "--help"}, "Usage: zizavaz lab2cmyk [^]*Example:\n  zizavaz lab2cmyk"},
        {{"gamut", "--help"}, "Usage: zizavaz gamut [^]*Examples:\n  zizavaz gamut"},
        {{"verify", "--help"}, "Usage: zizavaz verify [^]*Examples:\n  zizavaz verify"},
    };
    for (const Row& row : rows) {
        const zz::ToolRun run = RunTool(row.args);
        EXPECT_EQ(run.status, 0) << row.args[0];
        EXPECT_TRUE(Matches(run.out, row.out)) << run.out;
    }
}

// Runs of white space as one space, none at the ends.
std::string OneSpaced(const std::string& text) {
    std::istringstream words(text);
    std::string out;
    for (std::string word; words >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string SourceFile(const std::string& name) {
    const char* dir = std::getenv("ZIZAVAZ_TEST_SOURCE_DIR");
    if (dir == nullptr) {
        ADD_FAILURE() << "ZIZAVAZ_TEST_SOURCE_DIR is not set";
        return "";
    }
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(std::string(dir) + "/" + name);
    return std::string(bytes.begin(), bytes.end());
}

// The commands `zizavaz --help` lists under "Subcommands:".
std::vector<std::string> ToolCommands() {
    const zz::ToolRun run = RunTool({"--help"});
    std::istringstream lines(run.out);
    std::vector<std::string> commands;
    bool listed = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Subcommands:") {
            listed = true;
        } else if (listed && line.empty()) {
            break;
        } else if (listed) {
            std::string name;
            std::istringstream(line) >> name;
            commands.push_back(name);
        }
    }
    return commands;
}

// A command's synopsis ("zizavaz COMMAND ...") as the tool prints it after
// a usage error.
std::string ToolSynopsis(const std::string& command) {
    const zz::ToolRun run = RunTool({command, "--no-such-option"});
    EXPECT_EQ(run.status, 2) << command;
    const size_t at = run.err.find("\nUsage: zizavaz " + command + " ");
    if (at == std::string::npos) {
        ADD_FAILURE() << command << " prints no usage line:\n" << run.err;
        return "";
    }
    const size_t start = at + std::string("\nUsage: ").size();
    return OneSpaced(run.err.substr(start, run.err.find('\n', start) - start));
}

// The words of a roff request's arguments: "quoted" ones may hold spaces.
std::vector<std::string> RoffArguments(const std::string& text) {
    std::vector<std::string> words;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            words.push_back(text.substr(i + 1, end - i - 1));
            i = end == std::string::npos ? text.size() : end + 1;
        } else {
            const size_t end = std::min(text.find(' ', i), text.size());
            words.push_back(text.substr(i, end - i));
            i = end;
        }
    }
    return words;
}

// Roff text as the reader sees it: font changes gone, \- a hyphen.
std::string RoffPlain(std::string text) {
    const std::pair<std::string, std::string> escapes[] = {{"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""},
                                                           {"\\&", ""},  {"\\-", "-"}, {"\\ ", " "}, {"\\e", "\\"}};
    for (const auto& [escape, plain] : escapes) {
        for (size_t at; (at = text.find(escape)) != std::string::npos;) text.replace(at, escape.size(), plain);
    }
    return text;
}

// Each command's synopsis in the man page's SYNOPSIS, by command: the
// lines between .br requests; .B and .I join their words with spaces,
// .BR, .RI and the other alternating-font requests without.
std::map<std::string, std::string> ManSynopses(const std::string& page) {
    std::map<std::string, std::string> synopses;
    std::istringstream lines(page);
    std::string line;
    while (std::getline(lines, line) && line != ".SH SYNOPSIS") {
    }
    std::string entry;
    const auto finish = [&] {
        const std::string text = OneSpaced(RoffPlain(entry));
        entry.clear();
        const std::vector<std::string> words = RoffArguments(text);
        // "zizavaz [--help|--version]" names no command.
        if (words.size() >= 2 && words[0] == "zizavaz" && words[1][0] != '[' && words[1][0] != '-') {
            EXPECT_EQ(synopses.count(words[1]), 0u) << "the man page's SYNOPSIS holds " << words[1] << " twice";
            synopses[words[1]] = text;
        }
    };
    while (std::getline(lines, line) && !line.starts_with(".SH")) {
        if (line == ".br") {
            finish();
            continue;
        }
        std::string text = line;
        if (line.starts_with(".")) {
            const size_t space = std::min(line.find(' '), line.size());
            const std::string request = line.substr(1, space - 1);
            const bool spaced = request == "B" || request == "I";
            text.clear();
            for (const std::string& word : RoffArguments(line.substr(space))) {
                text += (spaced && !text.empty() ? " " : "") + word;
            }
        }
        entry += " " + text;
    }
    finish();
    return synopses;
}

// Each command's synopsis in the README: the first indented block after
// "## The tool", where a line "    zizavaz COMMAND ..." begins one, lines
// indented less than 30 spaces go on with it, and a gap of three or more
// spaces sets off the description beside it.
std::map<std::string, std::string> ReadmeSynopses(const std::string& readme) {
    std::map<std::string, std::string> synopses;
    std::istringstream lines(readme);
    std::string line;
    while (std::getline(lines, line) && line != "## The tool") {
    }
    std::vector<std::string> block;
    while (std::getline(lines, line)) {
        if (line.starts_with("    ")) {
            block.push_back(line);
        } else if (!block.empty() && !line.empty()) {
            break;
        }
    }
    std::string command;
    for (const std::string& row : block) {
        const size_t indent = row.find_first_not_of(' ');
        if (indent == std::string::npos || indent >= 30) continue;
        const std::string text = row.substr(indent, row.find("   ", indent) - indent);
        if (indent == 4 && text.starts_with("zizavaz ")) {
            command = RoffArguments(text)[1];
            EXPECT_EQ(synopses.count(command), 0u) << "the README's synopsis holds " << command << " twice";
        }
        if (!command.empty()) synopses[command] = OneSpaced(synopses[command] + " " + text);
    }
    return synopses;
}

// The synopsis is written three times: each command's usage text in the
// tool, the man page's SYNOPSIS and the README's list of commands; each
// command the tool has reads the same in all three, and neither text has
// one the tool lacks.
TEST(ToolUsage, ManPageAndReadmeHoldEachCommandsUsageLine) {
    const std::vector<std::string> commands = ToolCommands();
    ASSERT_GE(commands.size(), 5u) << "zizavaz --help lists its commands under Subcommands:";
    const std::map<std::string, std::string> man = ManSynopses(SourceFile("tools/zizavaz.1.in"));
    const std::map<std::string, std::string> readme = ReadmeSynopses(SourceFile("README.md"));
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string tool = ToolSynopsis(command);
        EXPECT_EQ(man.count(command) ? man.at(command) : "(none)", tool)
            << "the man page's SYNOPSIS (tools/zizavaz.1.in) against the tool's usage line";
        EXPECT_EQ(readme.count(command) ? readme.at(command) : "(none)", tool)
            << "the README's synopsis (The tool) against the tool's usage line";
    }
    for (const auto& [what, synopses] : {std::pair{"the man page", &man}, std::pair{"the README", &readme}}) {
        for (const auto& [command, text] : *synopses) {
            EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end())
                << what << " has a synopsis for " << command << ", which the tool lacks: " << text;
        }
    }
}

// srgb and lab name the same two profiles in every command, before any
// file of that name, and --help, the man page and the README say so.
TEST(ToolUsage, BuiltInProfileNames) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", zz::ColorFixture(4, 4));
    // A file named like a built-in name does not take its place.
    zz::WriteFile(dir / "srgb", std::string("not a profile"));
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* pattern;  // in standard output, else in standard error
    };
    const Row rows[] = {
        {{"profile", "srgb", "lab"}, 0, "Color space: +'RGB '[^]*Color space: +'Lab '"},
        {{"convert", dir / "in.png", dir / "a.tif", "--to", "srgb"}, 0, ""},
        {{"convert", dir / "in.png", dir / "b.tif", "--to", "default_cmyk.icc", "--proof", "srgb"}, 0, ""},
        {{"convert", dir / "in.png", dir / "c.tif", "--to", "srgb", "--from", "lab"},
         1,
         "the image is RGB, 'lab' is Lab"},
        {{"translate", "--from", "lab", "--to", "srgb", "--proof", "srgb", "50", "0", "0"}, 0, "^[0-9. ]+\n$"},
        {{"lab2cmyk", "--to", "lab", "50", "0", "0"}, 1, "'lab': not a CMYK profile"},
        {{"gamut", "srgb"}, 0, "^srgb: [0-9]+ cubic CIELAB units"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    for (const Row& row : rows) {
        const zz::ToolRun run = RunTool(row.args);
        EXPECT_EQ(run.status, row.status) << row.args[0] << " " << row.args.back() << ": " << run.err;
        EXPECT_TRUE(Matches(row.status == 0 ? run.out : run.err, row.pattern)) << run.out << run.err;
    }
    ASSERT_EQ(chdir(cwd), 0);
    const std::string said = "srgb[^]*sRGB\\.icc[^]*lab[^]*LCMSLABI\\.ICM";
    EXPECT_TRUE(Matches(RunTool({"--help"}).out, "built-in names " + said));
    EXPECT_TRUE(Matches(SourceFile("README.md"), "built-in names `" + said));
    EXPECT_TRUE(Matches(SourceFile("tools/zizavaz.1.in"), "two built-in names:\n\\.B " + said));
}

}  // namespace
