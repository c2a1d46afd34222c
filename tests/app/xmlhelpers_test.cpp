// Tests of the TinyXML additions: attribute-or-text values, elements named by wide strings and
// the nesting depth scan that guards the parser's recursion.
#include "app/xmlhelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// How deep the elements TinyXML really built are nested.
int TreeDepth(const TiXmlNode* node)
{
    // Only element children count, and each level adds 1. The document node itself adds nothing,
    // so "<a><b/></a>" gives 2.
    int nMax = 0;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->ToElement() != nullptr)
            nMax = std::max(nMax, 1 + TreeDepth(child));
    }
    return nMax;
}

int ParsedDepth(const std::string& xml)
{
    TiXmlDocument doc;
    // Parse errors are not checked: the depth is that of whatever TinyXML managed to build.
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return TreeDepth(&doc);
}

}  // namespace

TEST(XmlHelpersTest, GetAttributeOrText)
{
    struct CASE {
        const char* xml;
        BOOL bText;
        const char* expected;
    };
    // An attribute named like the element wins over the text, even when it is empty. Text is used
    // only when bText is TRUE, and not when a child element comes before it, as "<Sub/>tail"
    // shows.
    const CASE cases[] = {
        {"<Ver Ver=\"V1.0\">text</Ver>", TRUE, "V1.0"},
        {"<Ver Ver=\"\">text</Ver>", TRUE, ""},
        {"<Ver>V2.0</Ver>", TRUE, "V2.0"},
        {"<Ver>V2.0</Ver>", FALSE, ""},
        {"<Ver Other=\"x\"/>", TRUE, ""},
        {"<Ver><Sub/>tail</Ver>", TRUE, ""},
    };
    for (const CASE& c : cases) {
        TiXmlDocument doc;
        doc.Parse(c.xml, nullptr, TIXML_ENCODING_LEGACY);
        EXPECT_EQ(GetAttributeOrText(doc.RootElement(), "Ver", c.bText), c.expected) << c.xml;
    }
    // A null element gives an empty string.
    EXPECT_EQ(GetAttributeOrText(nullptr, "Ver", TRUE), "");
}

TEST(XmlHelpersTest, ElementNamedByWideStringTakesLowBytes)
{
    EXPECT_EQ(MakeElementFromWide(u"LogonInfo").ValueStr(), "LogonInfo");
    // Each wide character keeps only its low byte. U+0141 has the low byte 0x41, which is 'A', so
    // the name becomes "AA".
    EXPECT_EQ(MakeElementFromWide(CString(u"\u0141A")).ValueStr(), "AA");
    // The library's own narrow constructor names the element as given.
    EXPECT_EQ(TiXmlElement(std::string("Config")).ValueStr(), "Config");
}

TEST(XmlHelpersTest, NestingDepthIsNeverBelowTinyXmlsOwn)
{
    struct CASE {
        const char* name;
        std::string xml;
        int depth;  // the scan's answer
    };
    // XmlNestingDepth scans the text itself. It may count more than TinyXML builds: "<b/ >" is
    // taken as an opening tag, giving 4. Comments, CDATA and quoted attribute values are skipped.
    // Any close tag drops one level whatever its name, and stray closes at the top never push the
    // count below 0.
    const CASE cases[] = {
        {"flat", "<a><b/><c></c></a>", 2},
        {"declaration", "<?xml version=\"1.0\" encoding=\"gb2312\"?><a><b><c/></b></a>", 3},
        {"comment hides no close", "<a><!-- </a></a> --><b><c/></b></a>", 3},
        {"CDATA hides no close", "<a><![CDATA[</a></a>]]><b><c/></b></a>", 3},
        {"quoted close", "<a x=\"/>\"><b y='</a>'><c/></b></a>", 3},
        {"doctype", "<!DOCTYPE a><a><b/></a>", 2},
        {"declaration with quoted '>'", "<?xml version=\">\" ?><a><b><c/></b></a>", 3},
        {"declaration other attribute", "<?xml foo=\"> <a><b>\" ?><c/>", 3},
        {"stray close at the top", "</x></y><a><b/></a>", 2},
        {"unclosed", "<a><b><c><d>", 4},
        {"close of another name", "<a><b></a><c><d/></c></b></a>", 3},
        {"empty element with blank", "<a><b /><c/></a>", 2},
        {"bad empty element", "<a><b/ ><c><d/></c></a>", 4},
        {"entity", "<a>&#x41;<b/></a>", 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlNestingDepth(c.xml), c.depth);
        // The rule that matters is that the scan is never below the depth TinyXML built, so a
        // limit checked against the scan also bounds the parser's recursion.
        EXPECT_LE(ParsedDepth(c.xml), XmlNestingDepth(c.xml));
    }
}

TEST(XmlHelpersTest, NestingDepthOfLongFlatListStaysSmall)
{
    std::string xml = "<UpdateList><SN SN=\"1\">";
    for (int i = 0; i < 5000; ++i)
        xml += "<EveryDiag><ENTitle ENTitle=\"A\"/><Ver>V1</Ver></EveryDiag>";
    xml += "</SN></UpdateList>";
    // The depth is UpdateList 1, SN 2, EveryDiag 3, and ENTitle and Ver 4. The 5000 siblings add
    // no depth.
    EXPECT_EQ(XmlNestingDepth(xml), 4);
}
