#pragma once
// Scene scripts: statements end with ';' or a newline, "//" starts a
// comment, strings are double-quoted with backslash escapes. A statement
// cannot span lines, so a script runs line by line as it is read; a line
// from a pipe runs before the next one is waited for.
#include "ConsoleSink.h"

#include <host/Session.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// What one line and one statement may hold, so that a script of any length
// runs in bounded memory; real scenes stay far below both.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxStatementWords = 4096;

struct Token {
    std::string text;
    bool quoted = false;  // a quoted token is never a flag
};

struct Statement {
    std::vector<Token> tokens;
};

// Splits one line into statements; on a malformed line (an unterminated
// string, a NUL byte outside a comment, a statement of more than
// kMaxStatementWords words) returns false with `error` set and the
// statements before it.
bool splitLine(const std::string& line, std::vector<Statement>* statements, std::string* error);

class ScriptRunner {
public:
    // `file` names the script in messages: its path, or "<stdin>".
    ScriptRunner(host::Session& session, ConsoleSink& sink, std::FILE* out, std::string file);

    // Runs each statement of the line; one that runs out of memory fails
    // as "out of memory" and the next one runs.
    void runLine(const std::string& line, int lineNumber);
    // A line past kMaxLineBytes, which was not kept.
    void refuseLongLine(int lineNumber);
    bool anyFailed() const { return anyFailed_; }
    // Once the output cannot be written the script stops: what it would
    // print is lost.
    bool outputLost() const { return outputLost_; }

private:
    void run(const Statement& statement);
    void fail(const std::string& message);

    // Each command prints its value on success and reports through fail().
    void loadPlugin(const std::vector<Token>& args);
    void unloadPlugin(const std::vector<Token>& args);
    void createNode(const std::vector<Token>& args);
    void setAttr(const std::vector<Token>& args);
    void getAttr(const std::vector<Token>& args);
    void connectAttr(const std::vector<Token>& args);
    void disconnectAttr(const std::vector<Token>& args);
    void connection(const std::vector<Token>& args, bool connect);
    void deleteNode(const std::vector<Token>& args);
    void listAttr(const std::vector<Token>& args);

    struct Plug {
        host::PlugRef ref;
        host::AttributeInfo attribute;
    };

    // Checks a node name, with a hint when there is no such node.
    bool checkNode(const std::string& node);
    // Finds the plug "node.attr" (the session reads the name), with a hint
    // when there is none.
    bool resolvePlug(const std::string& text, Plug* plug);
    bool parseValue(const std::string& plugText, const Plug& plug, const std::vector<Token>& words,
                    host::Value* value);
    bool parseLeaf(const std::string& plugText, const host::AttributeInfo& attribute,
                   const std::string& word, host::Value* value);
    void report(const host::Result& result);

    host::Session& session_;
    ConsoleSink& sink_;
    std::FILE* out_;
    std::string file_;
    bool anyFailed_ = false;
    bool outputLost_ = false;
};

}  // namespace cli
