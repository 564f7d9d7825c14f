// The C printf directives of a message text, by a rule narrow enough that no plain
// text passes for one: a "%" followed by an optional position ("1$"), flags among
// "-+#0", digits for the width, "." and digits for the precision, an optional size
// "h" or "l", and one of the conversions d i u x X o c s f e g p. "%%" is a percent
// sign; a "%" followed by anything else (a space: "100% sure") is no directive.
#ifndef ORNMSG_FORMAT_H
#define ORNMSG_FORMAT_H

#include <string>
#include <vector>

struct FormatDirective {
    std::string sText;  // as written: "%-5ld", "%2$s"
    int nPosition;      // its position ("2$"), 0 for none
    std::string sKind;  // the argument it takes: its size and the class of its conversion ("ld")
};

// The directives of a text, in their order.
struct FormatScan {
    std::vector<FormatDirective> vDirectives;  // in the order of the text
    bool bStray = false;                       // a "%" that is neither "%%" nor a directive
    bool bMixed = false;                       // numbered and unnumbered directives together
};

FormatScan ScanFormat(const std::string& sText);

// True when a text is a C format string by the rule: at least one directive, every
// other "%" part of a "%%", and directives either all numbered or none; po export
// marks such an entry "c-format", so that msgfmt -c checks its translations.
bool IsCFormat(const std::string& sText);

// The arguments a text takes, by position (1-based): each directive's kind, or ""
// for a position no directive names. sConflict names a position that two numbered
// directives take as different kinds.
std::vector<std::string> FormatArguments(const FormatScan& Scan, std::string& sConflict);

#endif  // ORNMSG_FORMAT_H
