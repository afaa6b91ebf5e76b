// The facts a user reads, stated in README.md, the manual page (as man renders it) and
// docs/promises.md exactly as tests/support/oracle.h states them: the window's size and place, the
// handle's and the hit box's sides, the corner limit and every message. Each failure names the
// document that differs and the oracle's value it should state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.h"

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
                << doc.name << " differs from tests/support/oracle.h: expected it to state " << fact.what << ", "
                << fact.value << (fact.value.back() == '\n' ? "" : "\n") << "  as /" << fact.phrase
                << "/, found no such phrase";
    }
}

// The messages as the program prints them, each as the documents write it (N for a number).
std::vector<std::string> messagesAsWritten() {
    std::vector<std::string> written;
    for (const char *m : {noFileMessage, fullTableMessage, outOfMemoryMessage, shutDownCloseFailedMessage,
                          unwritableOutputMessage})
        written.push_back(std::string(m, std::string(m).size() - 1));
    written.push_back(countedCloseFailedPrefix() + "N");
    return written;
}

// A quoted phrase that begins as a message does ("Couldn't ...", "Cannot ...") is a message.
bool beginsAsAMessage(const std::string &phrase) {
    for (const std::string &m : messagesAsWritten())
        if (phrase.compare(0, m.find(' ') + 1, m, 0, m.find(' ') + 1) == 0)
            return true;
    return false;
}

bool isAMessage(const std::string &phrase) {
    for (const std::string &m : messagesAsWritten())
        if (phrase == m)
            return true;
    return false;
}

// A Markdown page with its fenced code blocks blanked, lines kept, so that their backticks do
// not pair with those of the text.
std::string withoutCodeBlocks(const std::string &page) {
    std::istringstream lines(page);
    std::string kept;
    bool inBlock = false;
    for (std::string line; std::getline(lines, line);) {
        const bool fence = line.compare(0, 3, "```") == 0;
        kept += fence || inBlock ? "" : line;
        kept += '\n';
        if (fence)
            inBlock = !inBlock;
    }
    return kept;
}

// Every message a document quotes is one the oracle states, word for word: a message reworded
// in one place is seen in every other that still has the old words. The Markdown pages quote
// them as code, the manual page lists them as its DIAGNOSTICS.
TEST(DocumentedFacts, EveryMessageADocumentQuotesIsTheOracles) {
    for (const char *page : {"README.md", "docs/promises.md", "docs/development.md", "docs/packaging.md"}) {
        const std::string text = withoutCodeBlocks(fileText(std::string(POLYEDIT_SOURCE_DIR "/") + page));
        ASSERT_FALSE(text.empty()) << "could not read " << page;
        const std::regex code("`([^`]+)`");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator(); ++it) {
            const std::string phrase = joined((*it)[1].str());
            const long line = 1 + std::count(text.begin(), text.begin() + it->position(), '\n');
            EXPECT_TRUE(!beginsAsAMessage(phrase) || isAMessage(phrase))
                << page << ":" << line << " quotes `" << phrase << "`, which is no message of tests/support/oracle.h";
        }
    }
    const std::string manual = renderedManualPage(POLYEDIT_SOURCE_DIR "/docs/polyedit.1");
    const std::string::size_type from = manual.find("\nDIAGNOSTICS\n"), to = manual.find("\nEXIT STATUS\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << "no DIAGNOSTICS in docs/polyedit.1";
    std::istringstream diagnostics(manual.substr(from, to - from));
    int listed = 0;
    for (std::string line; std::getline(diagnostics, line);) {
        const std::string::size_type start = line.find_first_not_of(' ');
        if (start == 7 && beginsAsAMessage(line.substr(start))) {  // an entry's tag, not its text
            listed++;
            EXPECT_TRUE(isAMessage(line.substr(start)))
                << "docs/polyedit.1 lists `" << line.substr(start) << "` in DIAGNOSTICS, which is no message of tests/support/oracle.h";
        }
    }
    EXPECT_EQ(listed, static_cast<int>(messagesAsWritten().size())) << "messages listed in the manual page's DIAGNOSTICS";
}

}  // namespace
