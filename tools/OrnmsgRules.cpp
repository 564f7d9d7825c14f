/*
 * Keeps one constant table of diagnostic kinds and answers three questions about it: the rule for
 * an id, the rule for a name among given commands, and the rules a set of commands reports. An id
 * is used directly as an index, so the table's rows and the RuleId enumerators have to stay in the
 * same order; a row put in the wrong place would give other diagnostics the wrong name and
 * severity. Which commands report a rule is held as bits in its row, and both lookups filter on
 * those bits. The table is never changed after it is set up, so calls may come in any order.
 */
#include "OrnmsgRules.h"

namespace {

// Section names that the rows share. A row names the section that explains its rule, not the
// command that reports it: "bad-unit" points to the section on fix although the PO commands report
// it too.
const char s_szCheckHelp[] = "what-check-reports";
const char s_szCompareHelp[] = "comparing-translations";
const char s_szFixHelp[] = "fixing-files-with-ornmsg-fix";
const char s_szPoHelp[] = "translating-with-po-files";

// The commands that read a file as fix does and say so (ReportReading), and those
// that write a message file (WriteMessages).
const unsigned RULES_READING = RULES_FIX | RULES_PO_EXPORT | RULES_PO_IMPORT;
// Here 0x04 | 0x10 = 0x14, while RULES_READING is 0x1C because po export reads a file but writes
// none. Rules that MessageLine reports need these bits: "lone-cr", "cr-at-end", "question-marks"
// and "ctrl-z".
const unsigned RULES_WRITING = RULES_FIX | RULES_PO_IMPORT;

// Row n belongs to the enumerator of value n, so a new rule needs its enumerator and its row at
// the same place. The bound RULE_COUNT makes a surplus row a compile error, but a missing or
// swapped row still compiles. The last field has to name each command that reports the rule, or
// FindRule will not know the name for that command. Masks may overlap: "ctrl-z" combines reading
// and writing because ReportReading and MessageLine can both report it, and ends up with 0x1F, all
// five commands.
const DiagRule s_aRules[RULE_COUNT] = {
    {"bom", SEV_WARNING,
     "The file begins with a UTF-8 byte order mark, which the loader reads as part of line 1; "
     "that line is skipped.",
     s_szCheckHelp, RULES_CHECK | RULES_COMPARE},
    {"empty-line", SEV_WARNING, "An empty line: it holds no message number and is skipped.", s_szCheckHelp,
     RULES_CHECK},
    {"no-number", SEV_WARNING, "A line that does not begin with a message number; it is skipped.", s_szCheckHelp,
     RULES_CHECK},
    {"number-range", SEV_WARNING, "A message number too large or too small for 32 bits; the line is skipped.",
     s_szCheckHelp, RULES_CHECK},
    {"number-form", SEV_WARNING, "A message number written after white space, with a sign or with leading zeros.",
     s_szCheckHelp, RULES_CHECK},
    {"number-suffix", SEV_WARNING, "Characters between a message number and \"=\", which the loader ignores.",
     s_szCheckHelp, RULES_CHECK},
    {"lone-cr", SEV_WARNING, "A carriage return not followed by a line feed: it ends no line but stays in it.",
     s_szCheckHelp, RULES_CHECK | RULES_WRITING},
    {"nul", SEV_WARNING, "A zero byte in a message text: the text is handed out only up to it.", s_szCheckHelp,
     RULES_CHECK},
    {"ctrl-z", SEV_WARNING, "A byte 0x1A: the Windows build stops reading the file there, the POSIX builds read on.",
     s_szCheckHelp, RULES_CHECK | RULES_COMPARE | RULES_READING | RULES_WRITING},
    {"not-utf8", SEV_WARNING,
     "A message text that is not valid UTF-8 and is read in the ANSI code page "
     "(reported with --utf8).",
     s_szCheckHelp, RULES_CHECK | RULES_PO_IMPORT},
    {"empty-file", SEV_WARNING, "The file is empty: no message loads from it.", s_szCheckHelp,
     RULES_CHECK | RULES_COMPARE},
    {"duplicate", SEV_ERROR, "A message number that an earlier line already holds: the load stops there.",
     s_szCheckHelp, RULES_CHECK | RULES_COMPARE | RULES_READING},
    {"out-of-order", SEV_ERROR, "A message number not above the one before it: the load stops there.", s_szCheckHelp,
     RULES_CHECK | RULES_COMPARE | RULES_READING},
    {"negative", SEV_ERROR, "A negative message number: the load stops there.", s_szCheckHelp,
     RULES_CHECK | RULES_COMPARE | RULES_READING},
    {"nothing-loads", SEV_ERROR, "The file is not empty, but no message loads from it on some platform.", s_szCheckHelp,
     RULES_CHECK | RULES_COMPARE},
    {"utf-16", SEV_ERROR, "The file is in UTF-16; the library reads 8-bit text, so nothing loads as meant.",
     s_szCheckHelp, RULES_CHECK | RULES_COMPARE},
    {"utf-32", SEV_ERROR, "The file is in UTF-32; the library reads 8-bit text, so nothing loads as meant.",
     s_szCheckHelp, RULES_CHECK | RULES_COMPARE},
    {"missing", SEV_WARNING, "A message of the source that the translation lacks: a host gets its fallback text.",
     s_szCompareHelp, RULES_COMPARE},
    {"extra", SEV_WARNING, "A message of the translation that the source lacks.", s_szCompareHelp, RULES_COMPARE},
    {"directives", SEV_ERROR,
     "A message whose printf directives take other arguments than the source's, in number, kind or order.",
     s_szCompareHelp, RULES_COMPARE},
    {"bad-unit", SEV_WARNING,
     "A unit of a UTF-16 or UTF-32 file that is no character (an unpaired surrogate, or a last unit cut short); it "
     "becomes U+FFFD.",
     s_szFixHelp, RULES_READING},
    {"cr-at-end", SEV_WARNING,
     "A text that ends with a carriage return, which no file with LF or CR LF line ends can hold; it is left out.",
     s_szFixHelp, RULES_WRITING},
    {"question-marks", SEV_WARNING,
     "A text with three question marks in a row, which the loader removes wherever a file holds them.", s_szFixHelp,
     RULES_WRITING},
    {"changed-text", SEV_ERROR,
     "A message that the fixed file would hand out otherwise than the original, under the reading fix works for; "
     "nothing is written.",
     s_szFixHelp, RULES_FIX},
    {"plural", SEV_WARNING, "An entry with plural forms, which a message file cannot hold; the original text is kept.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"fuzzy", SEV_WARNING, "An entry marked fuzzy; the original text is kept.", s_szPoHelp, RULES_PO_IMPORT},
    {"untranslated", SEV_WARNING, "A message whose entry is missing or not translated; the original text is kept.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"outdated", SEV_WARNING, "An entry made for another text than the template now holds; the original text is kept.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"superseded", SEV_WARNING,
     "An entry made for another text than the template holds, beside the entry of the same message number made "
     "for that text; it is ignored.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"c-format", SEV_ERROR,
     "An entry marked c-format whose translation printf reads with other arguments than its msgid, or that is no "
     "format, as msgfmt -c rejects it.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"printf-args", SEV_WARNING,
     "An entry not marked c-format whose translation printf would read with other arguments than its msgid.",
     s_szPoHelp, RULES_PO_IMPORT},
    {"no-context", SEV_WARNING, "An entry without a message number as its context; it is ignored.", s_szPoHelp,
     RULES_PO_IMPORT},
    {"unknown-entry", SEV_WARNING, "An entry whose context is no message number of the template; it is ignored.",
     s_szPoHelp, RULES_PO_IMPORT},
};

}  // namespace

// Constant time, with no search. The reference is to the table itself and stays valid for the
// whole run.
const DiagRule& Rule(RuleId nRule)
{
    // nRule has to be a real rule: RULE_COUNT is one past the last row, and no check is made here.
    return s_aRules[nRule];
}

// Null has two meanings that the caller cannot tell apart: no rule has the name, or none of the
// given commands reports it. "fuzzy" asked for with RULES_CHECK gives null, since 0x10 & 0x01 is
// 0. The name has to match exactly, case included.
const DiagRule* FindRule(const std::string& sName, unsigned nCommands)
{
    // By reference, since the address of the row is returned; a copy would be gone after the loop.
    for (const DiagRule& Each : s_aRules)
        if ((Each.nCommands & nCommands) && sName == Each.pszName)
            return &Each;
    return nullptr;
}

// Returns copies of the rows, whose text pointers still lead to the same constant strings. A place
// in the result is not a RuleId: for RULES_COMPARE the second element is "ctrl-z", whose id is 8.
std::vector<DiagRule> RulesOf(unsigned nCommands)
{
    std::vector<DiagRule> vRules;
    // One shared bit is enough, and a rule that several of the given commands report is still
    // added once. With nCommands 0 nothing matches and the result is empty.
    for (const DiagRule& Each : s_aRules)
        if (Each.nCommands & nCommands)
            vRules.push_back(Each);
    return vRules;
}
