// Scene scripts: statements split from lines, and each command run on the session.
#include "Script.h"

#include "Paths.h"
#include "Text.h"

#include <algorithm>
#include <new>

namespace cli {

namespace {
// Runs scene scripts a line at a time. splitLine() cuts a line into statements made of tokens,
// run() picks a handler by the first token, and the handler checks its words, resolves nodes and
// plugs, and calls the session. Printed values go to the output stream and errors through fail(),
// which marks the run as failed but lets it go on. runLine() ties these together: it sets the
// location that messages carry and stops the script when output can no longer be written.
const char kNulError[] = "a string or word cannot hold a NUL byte";
const char kOutOfMemory[] = "out of memory";
}  // namespace

// On a fault it returns false with *error set, but the statements completed before it stay in
// *statements: in `createNode a; setAttr "x` the first still runs. The statement holding the fault
// is dropped.
bool splitLine(const std::string& line, std::vector<Statement>* statements, std::string* error) {
    Statement current;
    Token token;
    bool inToken = false;
    bool tooManyWords = false;
    auto endToken = [&] {
        if (inToken) {
            // The word past the limit is flagged instead of stored; a lambda cannot make
            // splitLine() return, so the loop checks the flag.
            if (current.tokens.size() == kMaxStatementWords)
                tooManyWords = true;
            else
                current.tokens.push_back(std::move(token));
        }
        // The token may have been moved from, and its quoted mark must not pass to the next word.
        token = Token();
        inToken = false;
    };
    auto endStatement = [&] {
        endToken();
        if (tooManyWords) return;
        // Blank lines and ";;" add no statement, so run() can count on a first token.
        if (!current.tokens.empty()) statements->push_back(std::move(current));
        current = Statement();
    };

    // The statement is dropped whole: its first words alone would do
    // something the script did not say.
    auto refuseLong = [&] {
        *error = "a statement of more than " + std::to_string(kMaxStatementWords) +
                 " words, the most one may hold; the rest of the line is skipped";
        return false;
    };

    for (std::size_t i = 0; i < line.size(); ++i) {
        if (tooManyWords) return refuseLong();
        const char c = line[i];
        if (c == '"') {
            // A quote also ends a bare word that touches it: a"b" gives two tokens, a and b.
            endToken();
            token.quoted = true;
            std::size_t j = i + 1;
            for (; j < line.size() && line[j] != '"'; ++j) {
                // Taking the next character here keeps an escaped quote from ending the string. A
                // backslash that is the line's last character has nothing to escape and falls
                // through to the unterminated case.
                if (line[j] == '\\' && j + 1 < line.size()) {
                    const char next = line[++j];
                    switch (next) {
                    case 'n': token.text += '\n'; break;
                    case 't': token.text += '\t'; break;
                    case 'r': token.text += '\r'; break;
                    case '"': case '\\': token.text += next; break;
                    // Anything else stays as written, so "C:\dir" survives.
                    default: token.text += '\\'; token.text += next; break;
                    }
                } else if (line[j] == '\0') {
                    // The host's strings end at a NUL, so the value would be cut short.
                    *error = kNulError;
                    return false;
                } else {
                    token.text += line[j];
                }
            }
            // The loop stopped for want of a closing quote: a string cannot run on into the next
            // line.
            if (j == line.size()) {
                *error = "unterminated string";
                return false;
            }
            // Set even when the text is empty, so that "" counts as a word, as in setting a string
            // attribute to nothing.
            inToken = true;
            endToken();
            // Leaves i on the closing quote; the loop's own step moves past it.
            i = j;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            // Leaves the loop instead of returning, so the statement before the comment is still
            // completed below. Slashes inside a bare word count too: a//b gives "a".
            break;
        } else if (c == ';') {
            endStatement();
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            endToken();
        } else if (c == '\0') {
            *error = kNulError;
            return false;
        } else {
            inToken = true;
            token.text += c;
        }
    }
    // The end of the line closes the last statement as a ';' would.
    endStatement();
    // The word past the limit may be the line's last, which is noticed only by the call above,
    // after the loop's check.
    return !tooManyWords || refuseLong();
}

ScriptRunner::ScriptRunner(host::Session& session, ConsoleSink& sink, std::FILE* out, std::string file)
    : session_(session), sink_(sink), out_(out), file_(std::move(file)) {}

// Runs the statements that were split off before any fault and reports the fault after them, so
// messages come in the order of the line.
void ScriptRunner::runLine(const std::string& line, int lineNumber) {
    std::vector<Statement> statements;
    std::string error;
    bool wellFormed = false;
    try {
        // Inside the try because building the location allocates too.
        sink_.setLocation(file_ + ":" + std::to_string(lineNumber) + ": ");
        wellFormed = splitLine(line, &statements, &error);
    } catch (const std::bad_alloc&) {
        // No place is better than the last line's.
        sink_.setLocation({});
        // The list may be cut short, so none of it is run; wellFormed is still false, and the
        // error is reported at the end.
        statements.clear();
        error = kOutOfMemory;
    }
    for (const Statement& statement : statements) {
        try {
            run(statement);
        } catch (const std::bad_alloc&) {
            // The statement fails; the session stays usable for the next.
            fail(kOutOfMemory);
        }
        // Each statement's output is written before the next one runs, so a
        // reader of a pipe sees it at once and a write that fails is caught
        // while its reason is known.
        if (!sink_.flushed(out_)) {
            outputLost_ = true;
            anyFailed_ = true;
            // The rest of the line is not run, and the caller ends the script when it sees
            // outputLost().
            return;
        }
    }
    if (!wellFormed) fail(error);
}

void ScriptRunner::refuseLongLine(int lineNumber) {
    // Running an empty line executes nothing but sets the location, so the error below carries the
    // refused line's number.
    runLine({}, lineNumber);
    fail("a line of more than " + std::to_string(kMaxLineBytes) +
         " bytes, the most one may hold; it is skipped");
}

// Returns void so that a handler can write `return fail(...)`. The mark is never cleared; it
// decides the exit status after the last line.
void ScriptRunner::fail(const std::string& message) {
    sink_.error(message);
    anyFailed_ = true;
}

// Falls back on the status text when the session gave no message, so a failure is never reported
// blank.
void ScriptRunner::report(const host::Result& result) {
    fail(result.message.empty() ? std::string("failed: ") + result.status.toString()
                                : result.message);
}

void ScriptRunner::run(const Statement& statement) {
    using Handler = void (ScriptRunner::*)(const std::vector<Token>&);
    struct Command {
        const char* name;
        Handler handler;
    };
    // Both the dispatch and the hint for an unknown command read this table, so a new command
    // needs one entry here and a handler.
    static const Command kCommands[] = {
        {"loadPlugin", &ScriptRunner::loadPlugin},
        {"unloadPlugin", &ScriptRunner::unloadPlugin},
        {"createNode", &ScriptRunner::createNode},
        {"setAttr", &ScriptRunner::setAttr},
        {"getAttr", &ScriptRunner::getAttr},
        {"connectAttr", &ScriptRunner::connectAttr},
        {"disconnectAttr", &ScriptRunner::disconnectAttr},
        {"delete", &ScriptRunner::deleteNode},
        {"listAttr", &ScriptRunner::listAttr},
    };

    // Valid because splitLine() never yields a statement without tokens.
    const Token& command = statement.tokens.front();
    const std::vector<Token> args(statement.tokens.begin() + 1, statement.tokens.end());
    for (const Command& known : kCommands) {
        // Names must match exactly, case included. Handlers get the words after the command, so
        // args[0] is the first argument.
        if (command.text == known.name) return (this->*known.handler)(args);
    }
    std::vector<std::string> names;
    for (const Command& known : kCommands) names.emplace_back(known.name);
    fail("unknown command '" + command.text + "'" + hint(command.text, names));
}

// Reports the failure itself, so a caller just returns or moves on to its next node.
bool ScriptRunner::checkNode(const std::string& node) {
    if (session_.hasNode(node)) return true;
    // The names are gathered only for the hint.
    fail("no node named '" + node + "'" + hint(node, session_.nodes()));
    return false;
}

// Looks up NODE.ATTR and keeps the attribute's description with the reference, as setAttr needs
// its type to parse the value. Each kind of failure is reported here, so callers only return.
bool ScriptRunner::resolvePlug(const std::string& text, Plug* plug) {
    const host::PlugLookup found = session_.lookupPlug(text);
    switch (found.failure) {
    case host::PlugLookup::Failure::none:
        plug->ref = found.plug;
        plug->attribute = session_.attributeInfo(found.plug);
        return true;
    case host::PlugLookup::Failure::notAPlug: fail("'" + text + "' is not a plug: expected NODE.ATTR"); return false;
    // Used here for its message, which offers a similar node name.
    case host::PlugLookup::Failure::noNode: return checkNode(found.node);
    case host::PlugLookup::Failure::wrongPath:
        fail("node '" + found.node + "' has no attribute '" + found.attribute + "'");
        return false;
    case host::PlugLookup::Failure::noAttribute: break;
    }
    std::vector<std::string> names;
    const std::vector<host::AttributeInfo> attributes = session_.attributes(session_.nodeType(found.node));
    // Long and short names are both gathered for the hint, as a script may use either.
    for (const host::AttributeInfo& info : attributes) names.push_back(info.longName);
    for (const host::AttributeInfo& info : attributes) names.push_back(info.shortName);
    fail("node '" + found.node + "' has no attribute '" + found.attribute + "'" + hint(found.attribute, names));
    return false;
}

void ScriptRunner::loadPlugin(const std::vector<Token>& args) {
    if (args.size() != 1) return fail("usage: loadPlugin NAME|PATH");
    std::string path = args[0].text;
    // A path goes to the session as written; a bare name must be found first, and the session is
    // not called when it is not.
    if (!isPath(path)) {
        path = findPlugin(args[0].text);
        if (path.empty()) return fail(pluginNotFound(args[0].text));
    }
    const host::Result result = session_.loadPlugin(path);
    if (!result) report(result);
}

void ScriptRunner::unloadPlugin(const std::vector<Token>& args) {
    bool force = false;
    std::vector<std::string> names;
    for (const Token& arg : args) {
        // The flag may stand before or after the name. Quoted, "-f" is taken as a name.
        if (!arg.quoted && (arg.text == "-f" || arg.text == "-force"))
            force = true;
        else
            names.push_back(arg.text);
    }
    if (names.size() != 1) return fail("usage: unloadPlugin NAME [-f]");
    // Checked before the call so that the message can suggest a plug-in that is loaded.
    const std::vector<std::string> loaded = session_.loadedPlugins();
    if (std::find(loaded.begin(), loaded.end(), names[0]) == loaded.end())
        return fail("no plug-in named '" + names[0] + "' is loaded" + hint(names[0], loaded));
    const host::Result result = session_.unloadPlugin(names[0], force);
    if (!result) report(result);
}

void ScriptRunner::createNode(const std::vector<Token>& args) {
    static const char kUsage[] = "usage: createNode TYPE [-n NAME]";
    std::string type;
    std::string name;
    bool typeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only an unquoted -n is the option; a quoted one is taken as the type.
        if (!args[i].quoted && (args[i].text == "-n" || args[i].text == "-name")) {
            // -n as the last word has no name to take.
            if (i + 1 == args.size()) return fail(kUsage);
            name = args[++i].text;
            // The session would quietly give an empty name a default one.
            if (name.empty()) return fail(std::string(kUsage) + " (NAME cannot be empty)");
        } else if (!typeGiven) {
            type = args[i].text;
            // Kept apart from type itself, so that an empty quoted type still counts as given and
            // a second word is refused.
            typeGiven = true;
        } else {
            return fail(kUsage);
        }
    }
    // Covers both a missing type and an empty quoted one.
    if (type.empty()) return fail(kUsage);
    const host::Result result = session_.createNode(type, name);
    // Asked after the failure, to tell an unknown type, where a hint helps, from a type that
    // exists but could not be created.
    if (!result && !session_.hasNodeType(type)) return fail(result.message + hint(type, session_.nodeTypes()));
    if (!result) return report(result);
    // Prints the session's name for the node and not the requested one, as it may be a default
    // such as TYPE1.
    writeLine(out_, result.text);
}

// The attribute's type picks the parser, not the look of the word: "1" becomes true, the integer
// 1, the real 1.0 or the string "1". On failure it reports the error and leaves *value alone.
bool ScriptRunner::parseLeaf(const std::string& plugText, const host::AttributeInfo& attribute,
                             const std::string& word, host::Value* value) {
    switch (attribute.type) {
    case host::AttributeType::boolean:
        if (const std::optional<bool> b = parseBool(word)) {
            *value = host::Value::boolean(*b);
            return true;
        }
        fail("'" + word + "' is not a boolean (true/false, on/off, yes/no, 1/0) for '" + plugText + "'");
        return false;
    case host::AttributeType::byte:
    case host::AttributeType::character:
    case host::AttributeType::shortInt:
    case host::AttributeType::longInt:
        if (const std::optional<int> i = parseInt(word)) {
            *value = host::Value::integer(*i);
            return true;
        }
        fail("'" + word + "' is not an integer for '" + plugText + "'");
        return false;
    case host::AttributeType::singleFloat:
    case host::AttributeType::doubleFloat:
        if (const std::optional<double> d = parseDouble(word)) {
            *value = host::Value::real(*d);
            return true;
        }
        fail(whyNotANumber(word) + " for '" + plugText + "'");
        return false;
    case host::AttributeType::string:
        *value = host::Value::string(word);
        return true;
    // Compounds land here as well, so a compound nested in a compound cannot be set through its
    // parent.
    case host::AttributeType::none:
    case host::AttributeType::otherNumeric:
    case host::AttributeType::compound:
        break;
    }
    fail("cannot set '" + plugText + "': attributes of type " + host::toString(attribute.type) + " take no value here");
    return false;
}

// A compound needs exactly one word for each child, in order: with three children, two words or
// four are refused and the message lists the child names. *value is assigned after every word has
// parsed, so a bad third word leaves nothing half set.
bool ScriptRunner::parseValue(const std::string& plugText, const Plug& plug, const std::vector<Token>& words,
                              host::Value* value) {
    const host::AttributeInfo& attribute = plug.attribute;
    if (attribute.type != host::AttributeType::compound) {
        if (words.size() != 1) {
            fail("'" + plugText + "' takes one value, got " + std::to_string(words.size()));
            return false;
        }
        return parseLeaf(plugText, attribute, words[0].text, value);
    }
    if (words.size() != attribute.children.size()) {
        std::string childNames;
        for (const std::string& child : attribute.children) childNames += (childNames.empty() ? "" : " ") + child;
        fail("'" + plugText + "' takes " + std::to_string(attribute.children.size()) + " values (" +
             childNames + "), got " + std::to_string(words.size()));
        return false;
    }
    std::vector<host::Value> children;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Each child is looked up through its own plug because its type decides how its word is
        // read.
        const host::PlugRef childRef = session_.findPlug(plugText + "." + attribute.children[i]);
        if (!childRef) {
            fail("cannot set '" + plugText + "': its child '" + attribute.children[i] + "' is unknown");
            return false;
        }
        host::Value childValue;
        // Given the parent's plugText, so an error names the plug as the script wrote it.
        if (!parseLeaf(plugText, session_.attributeInfo(childRef), words[i].text, &childValue)) return false;
        children.push_back(std::move(childValue));
    }
    *value = host::Value::compound(std::move(children));
    return true;
}

void ScriptRunner::setAttr(const std::vector<Token>& args) {
    static const char kUsage[] = "usage: setAttr NODE.ATTR VALUE... or setAttr NODE.ATTR -type \"string\" TEXT";
    if (args.size() < 2) return fail(kUsage);
    const std::string& plugText = args[0].text;
    Plug plug;
    // Resolved before the value is read, since the words cannot be parsed without the attribute's
    // type.
    if (!resolvePlug(plugText, &plug)) return;

    host::Value value;
    // A quoted "-type" is an ordinary value, which lets a string attribute hold that text.
    if (!args[1].quoted && args[1].text == "-type") {
        // Four words: the plug, -type, string and the text. Text with spaces must be quoted or it
        // counts as several words.
        if (args.size() != 4) return fail(kUsage);
        if (args[2].text != "string") return fail("setAttr -type takes only \"string\", not \"" + args[2].text + "\"");
        // Without -type a string attribute accepts its text too, through parseValue(); the
        // explicit form adds this check that the plug holds a string.
        if (plug.attribute.type != host::AttributeType::string)
            return fail("'" + plugText + "' holds a " + host::toString(plug.attribute.type) + ", not a string");
        value = host::Value::string(args[3].text);
    } else if (!parseValue(plugText, plug, {args.begin() + 1, args.end()}, &value)) {
        return;
    }
    const host::Result result = session_.setAttr(plug.ref, value);
    if (!result) report(result);
}

void ScriptRunner::getAttr(const std::vector<Token>& args) {
    if (args.size() != 1) return fail("usage: getAttr NODE.ATTR");
    Plug plug;
    if (!resolvePlug(args[0].text, &plug)) return;
    host::Value value;
    const host::Result result = session_.getAttr(plug.ref, &value);
    // Returns before printing, so a failed evaluation puts no line on the output.
    if (!result) return report(result);
    writeLine(out_, value.toString());
}

void ScriptRunner::connectAttr(const std::vector<Token>& args) {
    connection(args, true);
}

void ScriptRunner::disconnectAttr(const std::vector<Token>& args) {
    connection(args, false);
}

// Serves both commands, which differ in the usage text and the session call.
void ScriptRunner::connection(const std::vector<Token>& args, bool connect) {
    if (args.size() != 2) return fail(connect ? "usage: connectAttr SRC.ATTR DST.ATTR"
                                              : "usage: disconnectAttr SRC.ATTR DST.ATTR");
    Plug source, destination;
    // The source is resolved first and a failure stops there, so two bad plugs give one message,
    // about the source.
    if (!resolvePlug(args[0].text, &source) || !resolvePlug(args[1].text, &destination)) return;
    const host::Result result = connect ? session_.connectAttr(source.ref, destination.ref)
                                        : session_.disconnectAttr(source.ref, destination.ref);
    if (!result) report(result);
}

void ScriptRunner::deleteNode(const std::vector<Token>& args) {
    if (args.empty()) return fail("usage: delete NODE...");
    for (const Token& node : args) {
        // Each node stands alone: in `delete a b` with no a, the error is reported and b is still
        // deleted.
        if (!checkNode(node.text)) continue;
        const host::Result result = session_.deleteNode(node.text);
        if (!result) report(result);
    }
}

void ScriptRunner::listAttr(const std::vector<Token>& args) {
    if (args.size() != 1) return fail("usage: listAttr NODE");
    if (!checkNode(args[0].text)) return;
    host::Result result;
    const std::vector<std::string> names = session_.listAttr(args[0].text, &result);
    // The result is tested, not the list, since an empty list need not mean a failure.
    if (!result) return report(result);
    for (const std::string& name : names) writeLine(out_, name);
}

}  // namespace cli
