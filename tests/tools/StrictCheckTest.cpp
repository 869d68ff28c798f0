// The strict well-formedness pass of klxqv check --strict, case by case: the text, the code and
// the byte where the finding begins.
#include <gtest/gtest.h>

#include <string>

#include "tools/StrictCheck.h"

namespace {

// Feeds short XML texts to CheckWellFormed and compares the code it returns, and for a finding
// also the byte offset, with the values written in the case. StrictCase carries one text with its
// expected result, and a single parameterized body runs once for each entry of three tables:
// accepted texts, violations, and texts the pass declines to judge. Small helpers build the texts
// that are too long to write out. A separate plain test walks the two ranges of finding codes and
// asks for a message for each. The cases share no mutable state, so they can run in any order.
struct StrictCase {
    const char* name;
    // A std::string and not a C string, because some texts contain NUL bytes and others are built
    // at run time.
    std::string text;
    int code;
    size_t offset;
};

// GoogleTest finds this operator by the argument's type and prints the case name with it. The
// instantiations pass no name generator, so the tests themselves are only numbered, and this
// output tells which case failed.
std::ostream& operator<<(std::ostream& out, const StrictCase& c) { return out << c.name; }

class StrictCheckTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictCheckTest, FindsTheFirstViolation) {
    const StrictCase& c = GetParam();
    // The length goes along explicitly, so a NUL inside the text is input to be judged and not its
    // end.
    StrictResult result = CheckWellFormed(c.text.data(), c.text.size());
    EXPECT_EQ(result.code, c.code) << StrictMessage(result.code);
    // The offset is compared only when a finding is expected; the 0 in the well-formed entries is
    // a filler.
    if (c.code != StrictWellFormed) {
        EXPECT_EQ(result.offset, c.offset);
    }
}

// Opens `depth` elements and closes them all again, so the result is balanced at any depth: 2
// gives <e><e></e></e>, and 10000 gives 70000 bytes.
std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
}

// A tag of `count` attributes a0 ... a(count-1), and then `tail` ("" or a repeat).
std::string ManyAttributes(int count, const std::string& tail) {
    std::string text = "<a";
    // An attribute takes 6 bytes plus the digits of its number. For count 1000 that is 10 * 7 + 90
    // * 8 + 900 * 9 = 8890 bytes, and with the 2 bytes of "<a" the tail begins at offset 8892.
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='v'";
    // The tail has to bring its own leading space. With " a999='w' a5='w'" that space is byte
    // 8892, so the repeated a999 begins at 8893, the offset its case expects. By name a5 sorts
    // before a999, so a pass reporting the first repeat in sorted order would fail there.
    return text + tail + "/>";
}

// Built by count, since a string made from a plain "\0" literal would be empty.
const std::string Nul(1, '\0');

// Many entries sit just inside a limit that the violations table crosses. &#xd7ff; and &#xE000;
// are the neighbours of the surrogate range, and &#x10FFFF; is the last code point. In the cdata
// case the section ends at the last two of four brackets, so its content is <&]] and a scanner
// must not give up after the first pair. "]]" is legal in text without a following ">", and "]]>"
// is legal in a comment. Processing instruction targets may begin with xml as long as they are
// longer than that.
INSTANTIATE_TEST_SUITE_P(WellFormed, StrictCheckTest, ::testing::Values(
    StrictCase{"empty_element", "<a/>", StrictWellFormed, 0},
    StrictCase{"declaration", "<?xml version='1.0'?><a/>", StrictWellFormed, 0},
    StrictCase{"full_declaration", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes' ?>\n<a/>", StrictWellFormed, 0},
    StrictCase{"ascii_encoding", "<?xml version='1.0' encoding='US-ASCII'?><a/>", StrictWellFormed, 0},
    // The fifth edition reads any 1.x as 1.0.
    StrictCase{"version_1_9", "<?xml version='1.9'?><a/>", StrictWellFormed, 0},
    StrictCase{"bom", "\xEF\xBB\xBF<?xml version='1.0'?><a/>", StrictWellFormed, 0},
    StrictCase{"misc_around_root", "<!-- c --><?pi data?>\n<a/>\n<!-- d --><?pi?>\r\n", StrictWellFormed, 0},
    StrictCase{"attributes_text", "<a x='1' y=\"2\" z = 'it\"s'>t</a>", StrictWellFormed, 0},
    StrictCase{"predefined_entities", "<a v='&lt;&amp;&gt;&apos;&quot;'>&lt;&amp;&gt;&apos;&quot;</a>", StrictWellFormed, 0},
    StrictCase{"character_references", "<a v='&#9;'>&#65;&#x10FFFF;&#xd7ff;&#xE000;</a>", StrictWellFormed, 0},
    StrictCase{"cdata", "<a><![CDATA[<&]]]]></a>", StrictWellFormed, 0},
    StrictCase{"brackets_in_text", "<a>]]</a><!-- ]]> in a comment -->", StrictWellFormed, 0},
    StrictCase{"greater_than_in_value", "<a v='>'>></a>", StrictWellFormed, 0},
    StrictCase{"end_tag_space", "<a><b></b ></a\n>", StrictWellFormed, 0},
    StrictCase{"empty_comment", "<a><!----></a>", StrictWellFormed, 0},
    StrictCase{"pi_like_names", "<?xml-stylesheet href='x'?><a><?xmlfoo?></a>", StrictWellFormed, 0},
    StrictCase{"names", "<_a:b-c.d1 _:x.y-z='1'/>", StrictWellFormed, 0},
    StrictCase{"text_beyond_ascii", "<a t='\xC3\xA9'>\xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD \xC2\x85</a>", StrictWellFormed, 0},
    StrictCase{"tab_newline_return", "<a>\t\n\r</a>", StrictWellFormed, 0},
    // Deeper than the library's 64 levels: the strict pass keeps its own stack.
    StrictCase{"deep", Nested(10000), StrictWellFormed, 0},
    StrictCase{"many_attributes", ManyAttributes(1000, ""), StrictWellFormed, 0}));

// Offsets count bytes from 0 and follow a few conventions. A missing root is reported at the end
// of the text, so "  \n" gives 3. A construct that is never closed is reported where it opens:
// "<a><b>" gives 3, the innermost open tag, and "<a x='1" gives 5, the opening quote. A bad value
// in the declaration is reported at its first character, after the quote: 15 for version 2.0. The
// twenty-digit reference exceeds 64 bits, so an accumulator that wraps around could mistake it for
// a legal character.
INSTANTIATE_TEST_SUITE_P(Violations, StrictCheckTest, ::testing::Values(
    StrictCase{"no_text", "", StrictNoRoot, 0},
    StrictCase{"blank", "  \n", StrictNoRoot, 3},
    StrictCase{"comment_only", "<!-- c -->", StrictNoRoot, 10},
    StrictCase{"two_roots", "<a/><b/>", StrictSecondRoot, 4},
    StrictCase{"text_after_root", "<a/>x", StrictTextOutsideRoot, 4},
    StrictCase{"text_before_root", "x<a/>", StrictTextOutsideRoot, 0},
    StrictCase{"reference_before_root", "&amp;<a/>", StrictTextOutsideRoot, 0},
    StrictCase{"repeated_attribute", "<a x='1' x='2'/>", StrictRepeatedAttribute, 9},
    // Past 16 attributes repeats are found by sorting; the first repeat in the text is reported.
    StrictCase{"repeat_among_many", ManyAttributes(1000, " a999='w' a5='w'"), StrictRepeatedAttribute, 8893},
    StrictCase{"undefined_entity", "<a>&nbsp;</a>", StrictUndefinedEntity, 3},
    StrictCase{"undefined_entity_in_value", "<a v='&x;'/>", StrictUndefinedEntity, 6},
    StrictCase{"entity_beyond_ascii", "<a>&\xC3\xA9;</a>", StrictUndefinedEntity, 3},
    StrictCase{"reference_to_nul", "<a>&#0;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_to_surrogate", "<a>&#xD800;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_beyond_unicode", "<a>&#x110000;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_overflowing", "<a>&#99999999999999999999;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_to_fffe", "<a v='&#xFFFE;'/>", StrictBadCharacterReference, 6},
    StrictCase{"reference_without_digits", "<a>&#;&#x;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_with_letters", "<a>&#12a;</a>", StrictBadCharacterReference, 3},
    StrictCase{"reference_uppercase_x", "<a>&#X41;</a>", StrictBadCharacterReference, 3},
    StrictCase{"name_starts_with_digit", "<1a/>", StrictBadName, 1},
    StrictCase{"attribute_starts_with_digit", "<a 1='x'/>", StrictBadName, 3},
    StrictCase{"space_after_lt", "< a/>", StrictBadName, 1},
    StrictCase{"empty_end_tag", "<a></>", StrictBadName, 5},
    StrictCase{"cdata_end_in_text", "<a>x]]>y</a>", StrictCdataEndInText, 4},
    StrictCase{"lt_in_value", "<a b='<'/>", StrictLessThanInValue, 6},
    StrictCase{"control_character", "<a>\x0C</a>", StrictIllegalCharacter, 3},
    StrictCase{"nul_byte", "<a>" + Nul + "</a>", StrictIllegalCharacter, 3},
    StrictCase{"fffe", "<a>\xEF\xBF\xBE</a>", StrictIllegalCharacter, 3},
    StrictCase{"overlong", "<a>\xC0\x80</a>", StrictInvalidUtf8, 3},
    StrictCase{"encoded_surrogate", "<a>\xED\xA0\x80</a>", StrictInvalidUtf8, 3},
    StrictCase{"beyond_10ffff", "<a>\xF4\x90\x80\x80</a>", StrictInvalidUtf8, 3},
    StrictCase{"stray_continuation", "<a>\x80</a>", StrictInvalidUtf8, 3},
    StrictCase{"cut_sequence", "<a/>\xE2\x82", StrictInvalidUtf8, 4},
    // A UTF-16 byte-order mark before 8-bit text is no UTF-16: judged as UTF-8.
    StrictCase{"ff_fe_then_ascii", "\xFF\xFE<a/>", StrictInvalidUtf8, 0},
    StrictCase{"version_2", "<?xml version='2.0'?><a/>", StrictBadDeclaration, 15},
    StrictCase{"no_version", "<?xml encoding='UTF-8'?><a/>", StrictBadDeclaration, 6},
    StrictCase{"declaration_without_data", "<?xml?><a/>", StrictBadDeclaration, 0},
    StrictCase{"no_space_between", "<?xml version='1.0'encoding='UTF-8'?><a/>", StrictBadDeclaration, 19},
    StrictCase{"standalone_maybe", "<?xml version='1.0' standalone='maybe'?><a/>", StrictBadDeclaration, 32},
    StrictCase{"standalone_before_encoding", "<?xml version='1.0' standalone='yes' encoding='UTF-8'?><a/>",
               StrictBadDeclaration, 37},
    StrictCase{"encoding_with_space", "<?xml version='1.0' encoding=' UTF-8'?><a/>", StrictBadDeclaration, 30},
    StrictCase{"mixed_quotes", "<?xml version='1.0\"?><a/>", StrictBadDeclaration, 14},
    StrictCase{"encoding_latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>", StrictEncodingNotUtf8, 30},
    StrictCase{"declaration_not_first", " <?xml version='1.0'?><a/>", StrictBadProcessingInstruction, 1},
    StrictCase{"declaration_in_content", "<a><?xml version='1.0'?></a>", StrictBadProcessingInstruction, 3},
    StrictCase{"uppercase_xml_target", "<?XML version='1.0'?><a/>", StrictBadProcessingInstruction, 0},
    StrictCase{"pi_without_target", "<a><? x?></a>", StrictBadProcessingInstruction, 3},
    StrictCase{"pi_target_then_quote", "<a><?pi\"x\"?></a>", StrictBadProcessingInstruction, 7},
    StrictCase{"pi_unterminated", "<a><?pi x</a>", StrictBadProcessingInstruction, 3},
    StrictCase{"mismatched", "<a></b>", StrictMismatchedEndTag, 3},
    StrictCase{"inner_mismatch", "<a><b></a>", StrictMismatchedEndTag, 6},
    StrictCase{"unclosed", "<a><b>", StrictUnclosedElement, 3},
    StrictCase{"attribute_without_value", "<a x></a>", StrictBadTag, 4},
    StrictCase{"unquoted_value", "<a x=1/>", StrictBadTag, 5},
    StrictCase{"attributes_without_space", "<a x='1'y='2'/>", StrictBadTag, 8},
    StrictCase{"slash_space", "<a / >", StrictBadTag, 3},
    StrictCase{"value_unterminated", "<a x='1", StrictBadTag, 5},
    StrictCase{"end_tag_attribute", "<a></a x>", StrictBadTag, 7},
    StrictCase{"double_dash", "<a><!-- a -- b --></a>", StrictBadComment, 10},
    StrictCase{"dash_before_close", "<a><!-- x ---></a>", StrictBadComment, 10},
    StrictCase{"comment_unterminated", "<a><!-- x</a>", StrictBadComment, 3},
    StrictCase{"cdata_unterminated", "<a><![CDATA[x</a>", StrictBadCdata, 3},
    StrictCase{"bare_ampersand", "<a>AT&T</a>", StrictBadReference, 5},
    StrictCase{"reference_without_semicolon", "<a>&amp</a>", StrictBadReference, 3},
    StrictCase{"declaration_in_content_markup", "<a><!ELEMENT x ANY></a>", StrictMarkupNotAllowed, 3},
    StrictCase{"doctype_after_root", "<a/><!DOCTYPE a>", StrictMarkupNotAllowed, 4},
    StrictCase{"end_tag_before_root", "</a>", StrictMarkupNotAllowed, 0},
    StrictCase{"cdata_before_root", "<![CDATA[x]]><a/>", StrictMarkupNotAllowed, 0},
    // A character that is not legal makes the document ill-formed whatever else is in it; of
    // two violations the first is reported.
    StrictCase{"character_beats_doctype", "<!DOCTYPE a><a>\x01</a>", StrictIllegalCharacter, 15},
    StrictCase{"first_of_two", "<a x='1' x='2'>\x01</a>", StrictRepeatedAttribute, 9},
    StrictCase{"character_first", "<a>\x01</a><b/>", StrictIllegalCharacter, 3}));

// These codes say that the pass stopped without a verdict, so they are kept apart from the
// violations. A name is reported at its first byte beyond ASCII and not at its start: in
// "<caf\xC3\xA9/>" the name begins at 1 but the offset is 4. The wide texts need an explicit
// length, because converting the bare literal would stop at its first NUL. Two of them carry no
// byte-order mark, so the pattern of zero bytes alone has to give them away.
INSTANTIATE_TEST_SUITE_P(NotChecked, StrictCheckTest, ::testing::Values(
    StrictCase{"doctype", "<!DOCTYPE a><a/>", StrictNotCheckedDoctype, 0},
    StrictCase{"doctype_after_declaration", "<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE a [ ]><a/>",
               StrictNotCheckedDoctype, 33},
    StrictCase{"element_name", "<caf\xC3\xA9/>", StrictNotCheckedName, 4},
    StrictCase{"name_starts_beyond_ascii", "<\xC3\xA9/>", StrictNotCheckedName, 1},
    StrictCase{"attribute_name", "<a \xC3\xA9='1'/>", StrictNotCheckedName, 3},
    StrictCase{"pi_target", "<?\xC3\xA9?><a/>", StrictNotCheckedName, 2},
    StrictCase{"utf16le", std::string("\xFF\xFE<\0a\0/\0>\0", 10), StrictNotCheckedWideText, 0},
    StrictCase{"utf16be_without_mark", std::string("\0<\0a\0/\0>", 8), StrictNotCheckedWideText, 0},
    StrictCase{"utf32le", std::string("<\0\0\0a\0\0\0", 8), StrictNotCheckedWideText, 0}));

TEST(StrictMessageTest, EveryCodeHasAMessage) {
    // Both loops include their end points and rely on the numeric order of the codes; a code added
    // beyond either last name is not covered until the bound is moved.
    for (int code = StrictInvalidUtf8; code <= StrictMarkupNotAllowed; ++code) EXPECT_STRNE(StrictMessage(code), "") << code;
    for (int code = StrictNotCheckedDoctype; code <= StrictNotCheckedName; ++code)
        EXPECT_STRNE(StrictMessage(code), "") << code;
    // Well-formed is a result without a finding, so its message is the empty text that the loops
    // above refuse.
    EXPECT_STREQ(StrictMessage(StrictWellFormed), "");
}

}  // namespace
