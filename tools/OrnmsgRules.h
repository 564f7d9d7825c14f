// The rules of ornmsg: every kind of diagnostic that a command reports, with its
// stable name (shown in brackets, and understood by --werror=NAME and
// --no-warn=NAME), its severity, its summary and where the docs explain it. One
// registry for every command: a name means the same wherever it is reported.
#ifndef ORNMSG_RULES_H
#define ORNMSG_RULES_H

#include <string>
#include <vector>

enum Severity { SEV_NOTE, SEV_WARNING, SEV_ERROR };

// The commands that report a rule.
enum RuleCommand : unsigned {
    RULES_CHECK = 0x01,
    RULES_COMPARE = 0x02,
    RULES_FIX = 0x04,
    RULES_PO_EXPORT = 0x08,
    RULES_PO_IMPORT = 0x10
};

// The rules, in the order of the registry: check's in the order of its help and
// SARIF log, compare's, then those of fix and the PO commands alone.
enum RuleId {
    RULE_BOM,
    RULE_EMPTY_LINE,
    RULE_NO_NUMBER,
    RULE_NUMBER_RANGE,
    RULE_NUMBER_FORM,
    RULE_NUMBER_SUFFIX,
    RULE_LONE_CR,
    RULE_NUL,
    RULE_CTRL_Z,
    RULE_NOT_UTF8,
    RULE_EMPTY_FILE,
    RULE_DUPLICATE,
    RULE_OUT_OF_ORDER,
    RULE_NEGATIVE,
    RULE_NOTHING_LOADS,
    RULE_UTF16,
    RULE_UTF32,
    RULE_MISSING,
    RULE_EXTRA,
    RULE_DIRECTIVES,
    RULE_BAD_UNIT,
    RULE_CR_AT_END,
    RULE_QUESTION_MARKS,
    RULE_CHANGED_TEXT,
    RULE_PLURAL,
    RULE_FUZZY,
    RULE_UNTRANSLATED,
    RULE_OUTDATED,
    RULE_SUPERSEDED,
    RULE_C_FORMAT,
    RULE_PRINTF_ARGS,
    RULE_NO_CONTEXT,
    RULE_UNKNOWN_ENTRY,
    RULE_COUNT
};

struct DiagRule {
    const char* pszName;     // stable name
    Severity nSeverity;      // warning or error
    const char* pszSummary;  // one sentence, for --help's tables and the SARIF rules
    const char* pszHelp;     // the section of docs/message-files.md that explains it
    unsigned nCommands;      // RuleCommand bits: the commands that report it
};

const DiagRule& Rule(RuleId nRule);
// The rule of that name among those that the commands of nCommands report; null
// for none.
const DiagRule* FindRule(const std::string& sName, unsigned nCommands);
// The rules that the commands of nCommands report, in the registry's order.
std::vector<DiagRule> RulesOf(unsigned nCommands);

#endif  // ORNMSG_RULES_H
