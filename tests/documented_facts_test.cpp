// The facts a user reads, stated in README.md, the manual page (as man renders it) and
// docs/promises.md exactly as tests/oracle.h states them: the window's size and place, the
// handle's and the hit box's sides, the corner limit and every message. Each failure names the
// document that differs and the oracle's value it should state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"

namespace {

// A document's text with its lines joined, so that a phrase may wrap anywhere.
std::string joined(std::string text) {
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

std::string fileText(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The manual page as a reader sees it: rendered by groff, one paragraph a line, no hyphenation.
std::string renderedManualPage(const std::string &path) {
    char rendered[] = "/tmp/polyedit-manual-XXXXXX";
    const int fd = mkstemp(rendered);
    if (fd < 0)
        return "";
    close(fd);
    const std::string command =
        "groff -man -Tutf8 -P-cbou -rLL=5000n -rHY=0 '" + path + "' >'" + rendered + "' 2>/dev/null";
    const std::string text = std::system(command.c_str()) == 0 ? fileText(rendered) : "";
    unlink(rendered);
    return text;
}

struct Document {
    const char *name;
    std::string text;
};

const Document &document(int which) {
    static const Document documents[] = {
        {"README.md", joined(fileText(POLYEDIT_SOURCE_DIR "/README.md"))},
        {"docs/polyedit.1", joined(renderedManualPage(POLYEDIT_SOURCE_DIR "/docs/polyedit.1"))},
        {"docs/promises.md", joined(fileText(POLYEDIT_SOURCE_DIR "/docs/promises.md"))},
    };
    return documents[which];
}
constexpr int documentCount = 3;

std::string number(int n) { return std::to_string(n); }
std::string times(int a, int b) { return number(a) + " ?× ?" + number(b); }  // "6 × 6", "6×6"

// A message as the documents show it: without its line feed, regex characters escaped, and a
// number in it written N.
std::string messagePattern(const std::string &message) {
    std::string text = message.substr(0, message.size() - 1), pattern;
    for (char c : text) {
        if (std::string(".^$|()[]{}*+?\\").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

struct Fact {
    const char *what;   // the fact, as oracle.h names it
    std::string value;  // its value there
    std::string phrase;  // how a document states it (an ECMAScript regex)
};

std::vector<Fact> facts() {
    const std::string counted = countedCloseFailedPrefix() + "N\n";
    return {
        {"the window at start-up (startWidth x startHeight at startX, startY)",
         number(startWidth) + " × " + number(startHeight) + " at (" + number(startX) + ", " + number(startY) + ")",
         times(startWidth, startHeight) + " (pixels? )?(window )?at screen position \\(" + number(startX) + ", ?" +
             number(startY) + "\\)"},
        {"the handle's side (handleSide)", number(handleSide),
         "\\b" + times(handleSide, handleSide) + " (pixels? )?square|square handle[^.]*\\b" +
             times(handleSide, handleSide) + " pixels"},
        {"the hit box's side (hitBoxSide)", number(hitBoxSide), "hit box is " + times(hitBoxSide, hitBoxSide) + " pixels"},
        {"the corner limit (cornerLimit)", number(cornerLimit), "at most " + number(cornerLimit) + " corners"},
        {"noFileMessage", noFileMessage, messagePattern(noFileMessage)},
        {"fullTableMessage", fullTableMessage, messagePattern(fullTableMessage)},
        {"outOfMemoryMessage", outOfMemoryMessage, messagePattern(outOfMemoryMessage)},
        {"countedCloseFailedFormat", countedCloseFailedFormat, messagePattern(counted)},
        {"shutDownCloseFailedMessage", shutDownCloseFailedMessage, messagePattern(shutDownCloseFailedMessage)},
        {"unwritableOutputMessage", unwritableOutputMessage, messagePattern(unwritableOutputMessage)},
    };
}

TEST(DocumentedFacts, EachDocumentStatesEachFactAsTheOracleDoes) {
    for (int d = 0; d < documentCount; d++) {
        const Document &doc = document(d);
        ASSERT_FALSE(doc.text.empty()) << "could not read " << doc.name;
        for (const Fact &fact : facts())
            EXPECT_TRUE(std::regex_search(doc.text, std::regex(fact.phrase)))
                << doc.name << " differs from tests/oracle.h: expected it to state " << fact.what << ", "
                << fact.value << (fact.value.back() == '\n' ? "" : "\n") << "  as /" << fact.phrase
                << "/, found no such phrase";
    }
}

}  // namespace
