// The option parser of every klxqv command (getopt_long), case by case: the arguments, and
// what they parse into or the message of the usage error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "tools/Options.h"

namespace {

// The ids appear as plain numbers in the expected strings: Indent is 1, Bom 3, Output 5, Quiet 7.
// Inserting or reordering a name changes what the cases below must expect.
enum TestOption { Indent = 1, Newline, Bom, NoBom, Output, Force, Quiet };

// Each row gives the id, the long name, the short letter (0 for none), whether a value is taken,
// and the text that a missing-value message shows in parentheses. The rows cover options with only
// a long name, only a letter, or both; "newline" and "no-bom" share their first letter so that
// "--n" is ambiguous.
const OptionEntry TestOptions[] = {
    {Indent, "indent", 0, true, "tab, space or none"},
    {Newline, "newline", 0, true, "lf, crlf or none"},
    {Bom, "bom", 0, false, nullptr},
    {NoBom, "no-bom", 0, false, nullptr},
    {Output, "output", 'o', true, "a file name"},
    {Force, "force", 'f', false, nullptr},
    {Quiet, nullptr, 'q', false, nullptr},
};

struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    OperandOrder order;
    std::string parsed;  // "id=value id ... | operand operand", or "error: MESSAGE"
};

// GoogleTest prints a failing parameter through this operator, so the case is shown by its name
// and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const OptionsCase& c) { return out << c.name; }

// The outcome of a parse in the form of OptionsCase::parsed.
std::string Parse(const std::vector<std::string>& args, OperandOrder order) {
    // The parser takes an array of writable char pointers, which the const arguments cannot
    // supply. The copies live until the function returns, so pointers into them stay valid while
    // the result text is built.
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    // Taken only after the vector is complete; growing it later could move the strings and leave
    // these pointers dangling.
    for (std::string& arg : copies) argv.push_back(&arg[0]);
    // Ends the array with a null as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    ParsedArguments parsed;
    std::string error;
    if (!ParseOptions(int(args.size()), argv.data(), TestOptions, std::size(TestOptions), order, parsed, error))
        return "error: " + error;
    std::string out;
    for (const ParsedOption& option : parsed.options) {
        out += (out.empty() ? "" : " ") + std::to_string(option.id);
        // Null means no value and differs from an empty one: "--output=" gives "5=", while "--bom"
        // gives just "3".
        if (option.value) out += std::string("=") + option.value;
    }
    // Written even without options, so an empty command line yields " |" and operands cannot be
    // mistaken for options.
    out += " |";
    for (const char* operand : parsed.operands) out += std::string(" ") + operand;
    // Help shows twice: as an option with id -1 in front of the bar and as this flag at the end.
    if (parsed.help) out += " (help)";
    return out;
}

class OptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// One body serves both suites below, since a usage error is also just an expected string.
TEST_P(OptionsTest, ParsesAsExpected) {
    const OptionsCase& c = GetParam();
    EXPECT_EQ(Parse(c.args, c.order), c.parsed);
}

const OperandOrder Mixed = OperandOrder::Interleaved;
const OperandOrder First = OperandOrder::StopAtFirst;

// A required value takes the next argument whatever it looks like, so "--output --bom" gives
// "5=--bom". In the cluster "-fqo out.xml", f and q stand alone and o takes the following
// argument, giving "6 7 5=out.xml". With First, what follows "check" stays an operand, even
// "--force" and "-h"; with Mixed, only "--" has that effect, and it is not itself listed.
INSTANTIATE_TEST_SUITE_P(Options, OptionsTest, ::testing::Values(
    OptionsCase{"nothing", {}, Mixed, " |"},
    OptionsCase{"value_after_equals", {"--indent=tab", "f.xml"}, Mixed, "1=tab | f.xml"},
    OptionsCase{"value_as_next_argument", {"--indent", "tab", "f.xml"}, Mixed, "1=tab | f.xml"},
    OptionsCase{"empty_value", {"--output="}, Mixed, "5= |"},
    OptionsCase{"value_that_looks_like_an_option", {"--output", "--bom"}, Mixed, "5=--bom |"},
    OptionsCase{"unique_prefix", {"--ind", "space", "--for"}, Mixed, "1=space 6 |"},
    OptionsCase{"exact_name_beats_longer", {"--bom"}, Mixed, "3 |"},
    OptionsCase{"short_with_value", {"-o", "out.xml"}, Mixed, "5=out.xml |"},
    OptionsCase{"short_value_attached", {"-oout.xml"}, Mixed, "5=out.xml |"},
    OptionsCase{"short_cluster", {"-fqo", "out.xml"}, Mixed, "6 7 5=out.xml |"},
    OptionsCase{"long_and_short_alike", {"--output=a", "-o", "b"}, Mixed, "5=a 5=b |"},
    OptionsCase{"short_help", {"-h"}, Mixed, "-1 | (help)"},
    OptionsCase{"long_help", {"--help", "f.xml"}, Mixed, "-1 | f.xml (help)"},
    OptionsCase{"operands_in_order", {"a", "--bom", "b", "-f", "c"}, Mixed, "3 6 | a b c"},
    OptionsCase{"dash_is_an_operand", {"-", "--no-bom"}, Mixed, "4 | -"},
    OptionsCase{"double_dash_ends_options", {"--bom", "--", "-x", "--force", "-"}, Mixed, "3 | -x --force -"},
    OptionsCase{"double_dash_after_operands", {"a", "--", "--bom"}, Mixed, " | a --bom"},
    OptionsCase{"stop_at_first_operand", {"--bom", "check", "--force", "-h"}, First, "3 | check --force -h"},
    OptionsCase{"stop_at_first_help", {"-h"}, First, "-1 | (help)"}));

// The messages follow fixed rules. An unknown option is quoted without its "=value", and in a
// cluster only the offending letter is named: "-fzq" reports '-z'. An ambiguous prefix is quoted
// as typed, with the candidates in table order, but a unique prefix that lacks its value is
// reported under its full name, so "--new" becomes '--newline'.
INSTANTIATE_TEST_SUITE_P(UsageErrors, OptionsTest, ::testing::Values(
    OptionsCase{"unknown_long", {"--pretty", "f.xml"}, Mixed, "error: unknown option '--pretty'"},
    OptionsCase{"unknown_long_with_value", {"--pretty=yes"}, Mixed, "error: unknown option '--pretty'"},
    OptionsCase{"unknown_short", {"-x"}, Mixed, "error: unknown option '-x'"},
    OptionsCase{"unknown_in_cluster", {"-fzq"}, Mixed, "error: unknown option '-z'"},
    OptionsCase{"ambiguous_prefix", {"--n"}, Mixed, "error: ambiguous option '--n' (--newline, --no-bom)"},
    OptionsCase{"missing_long_value", {"f.xml", "--newline"}, Mixed,
                "error: option '--newline' needs a value (lf, crlf or none)"},
    OptionsCase{"missing_value_of_prefix", {"--new"}, Mixed, "error: option '--newline' needs a value (lf, crlf or none)"},
    OptionsCase{"missing_short_value", {"-o"}, Mixed, "error: option '-o' needs a value (a file name)"},
    OptionsCase{"value_not_taken", {"--bom=yes"}, Mixed, "error: option '--bom' takes no value"},
    OptionsCase{"help_takes_no_value", {"--help=all"}, Mixed, "error: option '--help' takes no value"},
    OptionsCase{"unknown_before_first_operand", {"--frob", "check"}, First, "error: unknown option '--frob'"}));

// The scan starts afresh for every parse: a parse that stopped at an error leaves nothing that
// the next one sees.
TEST(OptionsRestart, AfterAnErrorMidCluster) {
    // The error comes at the second letter of the cluster. getopt_long keeps its place inside a
    // cluster in static state, so without a restart the next parse could resume there instead of
    // at "-q".
    EXPECT_EQ(Parse({"-fz", "a"}, Mixed), "error: unknown option '-z'");
    EXPECT_EQ(Parse({"-q", "b"}, Mixed), "7 | b");
}

// POSIXLY_CORRECT would make getopt_long stop at the first operand; the commands read options
// after their operands all the same.
TEST(OptionsOrder, IgnoresPosixlyCorrect) {
#if defined(_WIN32)
    _putenv_s("POSIXLY_CORRECT", "1");
#else
    setenv("POSIXLY_CORRECT", "1", 1);
#endif
    // The result is kept as a string so that the variable can be removed before the check. If
    // parsing stopped at the first operand, it would be " | f.xml --bom".
    std::string parsed = Parse({"f.xml", "--bom"}, Mixed);
#if defined(_WIN32)
    // On Windows an empty value removes the variable, which matches unsetenv below.
    _putenv_s("POSIXLY_CORRECT", "");
#else
    unsetenv("POSIXLY_CORRECT");
#endif
    EXPECT_EQ(parsed, "3 | f.xml");
}

}  // namespace
