// A user's program that names its own things as the toolkit names its own: every public header
// of the toolkit, included the way users include them, takes no name from the global namespace
// and brings no short unscoped enumerator into a scope that says `using namespace klxqv`.
// Compiling is the test; running checks that both sides' names mean what they should.
#include <klxqv/Version.h>
#include <klxqv/xml/XmlDocument.h>
#include <klxqv/xml/tree/XmlCursor.h>
#include <klxqv/xml/xpath/NodeList.h>
#include <klxqv/xml/xpath/StepList.h>
#include <klxqv/xml/xpath/Tokenizer.h>
#include <klxqv/xml/xpath/XPathQuery.h>

#include <cstdio>
#include <cstring>

#include "Check.h"

// The user's own names, in the global namespace: the toolkit's type names and enumerators.
enum Placement { Before, After, FirstChild, LastChild, FirstSibling, LastSibling };
enum Walk { WalkDone = 10, WalkEnter, WalkLeave };
enum Merge { MergeAccept = 20, MergeCopy, MergeStop };
enum Format { FormatBom = 30, FormatCrLf };
enum Status { ParseNoError = 40, PathNoMatch, AxisChild, LexName };
struct XmlDocument { int mine; };
struct XmlCursor { int mine; };
struct NodeList { int mine; };
struct Tokenizer { int mine; };
struct Platform { int mine; };
enum { XmlMaxDepth = 7 };

// A scope of the user's that takes the whole toolkit in: the short names of its insert
// positions are scoped, so the user's own still mean the user's.
namespace user {
using namespace klxqv;

int ShortNames() { return Before + After + FirstChild + LastChild + FirstSibling + LastSibling; }

// The toolkit's names, qualified where a name of the user's is also in sight.
bool InsertLast(klxqv::XmlDocument& document) {
    klxqv::XmlCursor cursor;
    return cursor.Attach(&document) && cursor.InsertNewElement("child", InsertPosition::LastChild);
}

}  // namespace user

int main() {
    Check(user::ShortNames() == 0 + 1 + 2 + 3 + 4 + 5, "the user's Before ... LastSibling");
    Check(WalkDone == 10 && klxqv::WalkDone == 0, "WalkDone: the user's and the toolkit's");
    Check(MergeStop == 22 && klxqv::MergeStop == 0x080, "MergeStop: the user's and the toolkit's");
    Check(XmlMaxDepth == 7 && klxqv::XmlMaxDepth == 64, "XmlMaxDepth: the user's and the toolkit's");
    XmlDocument mine{1};
    Check(mine.mine == 1, "the user's XmlDocument");

    klxqv::XmlDocument document;
    Check(document.Parse("<root/>"), "parsing");
    Check(user::InsertLast(document), "inserting");
    uint32_t length = 0;
    const char* text = document.WriteText(&length, 0);
    Check(text != nullptr && std::strstr(text, "<root><child/></root>") != nullptr, "writing");

    char version[32];
    std::snprintf(version, sizeof version, "%d.%d.%d", KLXQV_VERSION_MAJOR, KLXQV_VERSION_MINOR, KLXQV_VERSION_PATCH);
    Check(std::strcmp(version, KLXQV_VERSION_STRING) == 0, "KLXQV_VERSION_STRING is MAJOR.MINOR.PATCH");
    Check(KLXQV_VERSION == KLXQV_VERSION_MAJOR * 10000 + KLXQV_VERSION_MINOR * 100 + KLXQV_VERSION_PATCH,
          "KLXQV_VERSION");
    return checkFailures == 0 ? 0 : 1;
}
