// Tests of the software-list parsers: the "<UD>" version list, the "<UPD_SOFT>" item list and
// the tag search behind the second.
#include "app/softlistparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_update_server.h"

using namespace vexa::test;

namespace {

// Every parsed item's URL is this prefix followed by the item's file path, so the tests compare
// URLs against kPrefix plus the path.
const CString kPrefix = u"http://127.0.0.1:8080/upfile/";

// The item lists a parse writes into, freed with the fixture.
class SoftListParserTest : public ::testing::Test {
protected:
    // Frees every item a parse left in the fixture, both the per-serial lists and the manager
    // list. A test that deletes items itself must clear the containers first, as ItemListCases
    // does, or they would be freed twice here.
    ~SoftListParserTest() override
    {
        for (auto& entry : m_map)
            std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
        std::for_each(m_pc.begin(), m_pc.end(), DeleteItem());
    }

    // The parsers write into the fixture's own containers through this target, which is what every
    // later assertion on m_map, m_pc and m_sn relies on.
    SOFTLIST_TARGET Target() { return SOFTLIST_TARGET{m_map, m_pc, m_sn, kPrefix}; }

    // The result of ParseVersionDocument is not checked. Text that is no document, or is cut
    // short, still reaches ParseVersionList, and the tests for broken input rely on that.
    void ParseXml(const std::string& xml)
    {
        TiXmlDocument doc;
        ParseVersionDocument(xml, doc);
        SOFTLIST_TARGET target = Target();
        ParseVersionList(TiXmlHandle(&doc), target);
    }

    // The payload's bytes go to the parser as a raw buffer with their byte count. The returned
    // count is the number of items filed; it is 1 for the one-item reply in
    // ItemListFieldsAndDefaults.
    int ParseItems(const std::string& payload, const CString& serial = u"986890000001")
    {
        SOFTLIST_TARGET target = Target();
        return ParseSoftItems(reinterpret_cast<const BYTE*>(payload.data()), static_cast<UINT>(payload.size()), serial,
                              target);
    }

    // m_map[serial] inserts an empty list for an unknown serial. Tests that check a serial is
    // absent use count() rather than this helper.
    std::vector<CString> Titles(const CString& serial)
    {
        std::vector<CString> titles;
        for (const LISTVIEWITEM* p : m_map[serial])
            titles.push_back(p->m_strTitle);
        return titles;
    }

    // Items filed per serial number.
    std::map<CString, std::vector<LISTVIEWITEM*>> m_map;
    // Items titled manager_pc from every serial, kept apart from the per-serial lists.
    std::vector<LISTVIEWITEM*> m_pc;
    // Serial numbers in the order they were first met.
    std::vector<CString> m_sn;
};

// Each field is derived from the title and version, so an assertion shows where a value came from.
// For example, Package("BENZ", "V12.30") gives the id "id-BENZ-V12.30" and the path
// "diag/BENZ.zip". form chooses whether the fields are written as attributes or as element text.
XML_PACKAGE Package(const std::string& title, const std::string& ver, XML_FORM form = XML_FORM::ATTRIBUTE)
{
    XML_PACKAGE p;
    p.title = title;
    p.downloadId = "id-" + title + "-" + ver;
    p.pubDate = "2021-03-04";
    p.ver = ver;
    p.memo = "memo of " + title;
    p.filePath = "diag/" + title + ".zip";
    p.form = form;
    return p;
}

XML_SERIAL Serial(const std::string& sn, std::vector<XML_PACKAGE> packages, XML_FORM form = XML_FORM::ATTRIBUTE)
{
    XML_SERIAL s;
    s.serial = sn;
    s.packages = std::move(packages);
    s.form = form;
    return s;
}

}  // namespace

// Both XML forms must yield the same item. The "&" in the memo checks that entities are decoded.
// Status and language get fixed defaults, and the size stays zero.
TEST_F(SoftListParserTest, XmlFieldsComeFromAttributesOrText)
{
    struct CASE {
        const char* name;
        XML_FORM serialForm;
        XML_FORM packageForm;
    };
    const CASE cases[] = {
        {"attributes", XML_FORM::ATTRIBUTE, XML_FORM::ATTRIBUTE},
        {"texts", XML_FORM::TEXT, XML_FORM::TEXT},
        {"serial text, package attributes", XML_FORM::TEXT, XML_FORM::ATTRIBUTE},
    };
    // The fixture is not reset between cases. Each case still finds exactly one item because a new
    // parse empties the earlier lists.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        XML_PACKAGE p = Package("BENZ", "V12.30", c.packageForm);
        p.memo = "fixes & more";
        ParseXml(VersionListXml({Serial("986890000001", {p}, c.serialForm)}));

        ASSERT_EQ(m_sn, std::vector<CString>{u"986890000001"});
        ASSERT_EQ(m_map[u"986890000001"].size(), 1u);
        const LISTVIEWITEM* item = m_map[u"986890000001"][0];
        EXPECT_EQ(item->m_strTitle, u"BENZ");
        EXPECT_EQ(item->m_strDownLoadID, u"id-BENZ-V12.30");
        EXPECT_EQ(item->m_strPubDate, u"2021-03-04");
        EXPECT_EQ(item->m_strVer, u"V12.30");
        EXPECT_EQ(item->m_strMemo, u"fixes & more");
        EXPECT_EQ(item->m_strFilePath, u"diag/BENZ.zip");
        EXPECT_EQ(item->m_strStatus, u"not download");
        EXPECT_EQ(item->m_strLanguage, u"English");
        EXPECT_EQ(item->m_strUrl, kPrefix + u"diag/BENZ.zip");
        EXPECT_EQ(item->m_dwSize, 0u);
    }
}

// With no title or path in the package, those fields stay empty and the URL is the prefix alone.
TEST_F(SoftListParserTest, XmlMissingFieldsStayEmpty)
{
    XML_PACKAGE p;
    p.ver = "V1.00";
    ParseXml(VersionListXml({Serial("986890000001", {p})}));
    ASSERT_EQ(m_map[u"986890000001"].size(), 1u);
    const LISTVIEWITEM* item = m_map[u"986890000001"][0];
    EXPECT_EQ(item->m_strTitle, u"");
    EXPECT_EQ(item->m_strFilePath, u"");
    EXPECT_EQ(item->m_strUrl, kPrefix);
    EXPECT_EQ(item->m_strVer, u"V1.00");
}

// A date followed by a time is cut to its first ten characters. A shorter eight-character date is
// kept whole rather than padded.
TEST_F(SoftListParserTest, XmlPubDateIsCutToTenCharacters)
{
    const std::pair<const char*, const char16_t*> cases[] = {
        {"2021-03-04 10:22:33", u"2021-03-04"},
        {"2021-03-04", u"2021-03-04"},
        {"2021-3-4", u"2021-3-4"},
    };
    for (const auto& c : cases) {
        XML_PACKAGE p = Package("BMW", "V1.00");
        p.pubDate = c.first;
        ParseXml(VersionListXml({Serial("986890000001", {p})}));
        ASSERT_EQ(m_map[u"986890000001"].size(), 1u);
        EXPECT_EQ(m_map[u"986890000001"][0]->m_strPubDate, c.second) << c.first;
    }
}

// A repeated serial keeps its first place in m_sn, and its items are appended in document order, A
// then C.
TEST_F(SoftListParserTest, XmlDuplicateSerialIsListedOnceWithItemsOfBoth)
{
    ParseXml(VersionListXml({Serial("986890000001", {Package("A", "V1")}), Serial("986890000002", {Package("B", "V1")}),
                             Serial("986890000001", {Package("C", "V1")})}));
    EXPECT_EQ(m_sn, (std::vector<CString>{u"986890000001", u"986890000002"}));
    EXPECT_EQ(Titles(u"986890000001"), (std::vector<CString>{u"A", u"C"}));
    EXPECT_EQ(Titles(u"986890000002"), std::vector<CString>{u"B"});
}

// manager_pc packages are taken out of every serial's list and gathered in m_pc, sorted by
// comparing versions as text.
TEST_F(SoftListParserTest, XmlManagerPcGoesToPcItemsNewestVersionFirst)
{
    ParseXml(VersionListXml({Serial("986890000001",
                                    {Package("manager_pc", "V1.10"), Package("AUDI", "V3.00"),
                                     Package("manager_pc", "V2.00"), Package("manager_pc", "V10.00")}),
                             Serial("986890000002", {Package("manager_pc", "V2.00")})}));
    EXPECT_EQ(Titles(u"986890000001"), std::vector<CString>{u"AUDI"});
    // A serial whose only package is manager_pc ends up with an empty list.
    EXPECT_TRUE(m_map[u"986890000002"].empty());
    ASSERT_EQ(m_pc.size(), 4u);
    // Text order: "V2.00" > "V10.00" > "V1.10"; the two "V2.00" keep their document order.
    EXPECT_EQ(m_pc[0]->m_strVer, u"V2.00");
    EXPECT_EQ(m_pc[1]->m_strVer, u"V2.00");
    EXPECT_EQ(m_pc[2]->m_strVer, u"V10.00");
    EXPECT_EQ(m_pc[3]->m_strVer, u"V1.10");
    EXPECT_EQ(m_pc[0]->m_strDownLoadID, u"id-manager_pc-V2.00");
    EXPECT_EQ(m_pc[0]->m_strUrl, kPrefix + u"diag/manager_pc.zip");
}

// The empty serial is still listed, but nothing after it is read, so the third serial never gets a
// key.
TEST_F(SoftListParserTest, XmlSerialWithoutPackagesEndsTheParse)
{
    ParseXml(VersionListXml({Serial("986890000001", {Package("A", "V1")}), Serial("986890000002", {}),
                             Serial("986890000003", {Package("C", "V1")})}));
    EXPECT_EQ(m_sn, (std::vector<CString>{u"986890000001", u"986890000002"}));
    EXPECT_EQ(Titles(u"986890000001"), std::vector<CString>{u"A"});
    EXPECT_EQ(m_map.count(u"986890000003"), 0u);
}

// Element names are not checked: the root, the serial siblings and the package elements are all
// taken whatever their tag.
TEST_F(SoftListParserTest, XmlSerialSiblingsOfAnyNameCount)
{
    XML_SERIAL other = Serial("986890000002", {Package("B", "V1")});
    other.elementName = "Device";
    XML_PACKAGE renamed = Package("C", "V1");
    renamed.elementName = "Other";
    ParseXml(VersionListXml({Serial("986890000001", {Package("A", "V1"), renamed}), other}, "Anything"));
    EXPECT_EQ(m_sn, (std::vector<CString>{u"986890000001", u"986890000002"}));
    EXPECT_EQ(Titles(u"986890000001"), (std::vector<CString>{u"A", u"C"}));
    EXPECT_EQ(Titles(u"986890000002"), std::vector<CString>{u"B"});
}

// A second parse replaces m_sn and empties m_pc and every list, including the item pushed by hand.
// Keys of earlier serials remain, mapped to empty lists.
TEST_F(SoftListParserTest, XmlListReplacesEarlierItemsAndKeepsTheKeys)
{
    ParseXml(VersionListXml({Serial("986890000001", {Package("A", "V1")})}));
    m_pc.push_back(new LISTVIEWITEM);
    ParseXml(VersionListXml({Serial("986890000002", {Package("B", "V1")})}));
    EXPECT_EQ(m_sn, std::vector<CString>{u"986890000002"});
    ASSERT_EQ(m_map.count(u"986890000001"), 1u);
    EXPECT_TRUE(m_map[u"986890000001"].empty());
    EXPECT_EQ(Titles(u"986890000002"), std::vector<CString>{u"B"});
    EXPECT_TRUE(m_pc.empty());
}

// Each text is parsed after a valid list, so the emptying comes from the failed parse itself.
TEST_F(SoftListParserTest, XmlThatIsNoDocumentEmptiesTheLists)
{
    const char* texts[] = {"", "not xml at all", "<", "<UpdateList", "<!-- only a comment -->"};
    for (const char* text : texts) {
        ParseXml(VersionListXml({Serial("986890000001", {Package("A", "V1")})}));
        ParseXml(text);
        EXPECT_TRUE(m_sn.empty()) << text;
        EXPECT_TRUE(m_map[u"986890000001"].empty()) << text;
    }
}

// The text is cut four characters into the second serial's number, so that serial is unreadable
// while the first one's items survive.
TEST_F(SoftListParserTest, XmlBrokenHalfwayKeepsWhatWasRead)
{
    std::string xml =
        VersionListXml({Serial("986890000001", {Package("A", "V1")}), Serial("986890000002", {Package("B", "V1")})});
    xml.resize(xml.find("986890000002") + 4);
    ParseXml(xml);
    EXPECT_EQ(Titles(u"986890000001"), std::vector<CString>{u"A"});
}

// Serials that are not a single path segment are left out of both m_sn and m_map, and the parse
// goes on to the next serial.
TEST_F(SoftListParserTest, XmlSerialThatIsNoFolderNameIsSkipped)
{
    ParseXml(VersionListXml({Serial("../../etc", {Package("A", "V1")}), Serial("a/b", {Package("B", "V1")}),
                             Serial("986890000003", {Package("C", "V1")})}));
    EXPECT_EQ(m_sn, std::vector<CString>{u"986890000003"});
    EXPECT_EQ(m_map.count(u"../../etc"), 0u);
    EXPECT_EQ(m_map.count(u"a/b"), 0u);
    EXPECT_EQ(Titles(u"986890000003"), std::vector<CString>{u"C"});
}

// A hundred thousand unclosed nested elements follow a valid serial. The whole parse is refused,
// so not even the first serial is listed.
TEST_F(SoftListParserTest, XmlNestedTooDeeplyIsRefused)
{
    std::string xml = "<UpdateList><SN SN=\"986890000001\"><EveryDiag><ENTitle ENTitle=\"A\"/></EveryDiag>";
    for (int i = 0; i < 100000; ++i)
        xml += "<a>";
    ParseXml(xml);
    EXPECT_TRUE(m_sn.empty());
}

// Unlike the XML list, the reply keeps the date whole and sets no download id, status, file path
// or language.
TEST_F(SoftListParserTest, ItemListFieldsAndDefaults)
{
    EXPECT_EQ(ParseItems(SoftListReply({{u"BENZ", u"soft/benz.zip", u"V12.30", u"2021-03-04 10:00:00", u"new cars"}})),
              1);
    ASSERT_EQ(m_map[u"986890000001"].size(), 1u);
    const LISTVIEWITEM* item = m_map[u"986890000001"][0];
    EXPECT_EQ(item->m_strTitle, u"BENZ");
    EXPECT_EQ(item->m_strUrl, kPrefix + u"soft/benz.zip");
    EXPECT_EQ(item->m_strVer, u"V12.30");
    EXPECT_EQ(item->m_strPubDate, u"2021-03-04 10:00:00");
    EXPECT_EQ(item->m_strMemo, u"new cars");
    EXPECT_EQ(item->m_strDownLoadID, u"");
    EXPECT_EQ(item->m_strStatus, u"");
    EXPECT_EQ(item->m_strFilePath, u"");
    EXPECT_EQ(item->m_strLanguage, u"");
}

// Covers skipped program packages, an empty reply, a bare or truncated tag, a trailing odd byte
// being ignored, a zero code unit ending the text, an item without its end tag being dropped, and
// a payload that is not UTF-16 yielding nothing.
TEST_F(SoftListParserTest, ItemListCases)
{
    const std::vector<SOFT_ITEM> twoCars = {{u"AUDI", u"a.zip", u"V1", u"", u""}, {u"BMW", u"b.zip", u"V2", u"", u""}};
    struct CASE {
        const char* name;
        std::string payload;
        std::vector<CString> titles;
    };
    const CASE cases[] = {
        {"two items", SoftListReply(twoCars), {u"AUDI", u"BMW"}},
        {"program packages skipped",
         SoftListReply({{u"manager_arm", u"", u"", u"", u""},
                        {u"AUDI", u"", u"", u"", u""},
                        {u"manager_pc", u"", u"", u"", u""}}),
         {u"AUDI"}},
        {"no items", SoftListReply({}), {}},
        {"tag alone", "<UPD_SOFT>", {}},
        {"shorter than the tag", "<UPD_S", {}},
        {"odd length", SoftListReply(twoCars) + "x", {u"AUDI", u"BMW"}},
        {"zero code unit ends the text",
         Tagged("<UPD_SOFT>",
                Utf16Le(SoftItemText({twoCars[0]})) + std::string(2, '\0') + Utf16Le(SoftItemText({twoCars[1]}))),
         {u"AUDI"}},
        {"item without its end tag",
         Tagged("<UPD_SOFT>", Utf16Le(SoftItemText({twoCars[0]}) + u"<Item><Name>X</Name>")),
         {u"AUDI"}},
        {"not UTF-16", "<UPD_SOFT><Item><Name>A</Name></Item>", {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty map, and its items are deleted right after checking. The
        // final clear keeps the destructor from freeing them again.
        m_map.clear();
        ParseItems(c.payload);
        EXPECT_EQ(Titles(u"986890000001"), c.titles);
        for (const LISTVIEWITEM* p : m_map[u"986890000001"])
            delete p;
    }
    m_map.clear();
}

// Unlike the XML parse, a second item list appends to the serial's list instead of replacing it.
TEST_F(SoftListParserTest, ItemListReceivedTwiceListsEveryItemTwice)
{
    const std::string payload = SoftListReply({{u"AUDI", u"a.zip", u"V1", u"", u""}});
    ParseItems(payload);
    ParseItems(payload);
    EXPECT_EQ(Titles(u"986890000001"), (std::vector<CString>{u"AUDI", u"AUDI"}));
}

// With no path, the URL is the prefix alone, as with the XML list.
TEST_F(SoftListParserTest, ItemWithoutPathGetsThePrefixAlone)
{
    SOFT_ITEM item;
    item.name = u"FORD";
    item.version = u"V5";
    ParseItems(SoftListReply({item}));
    ASSERT_EQ(m_map[u"986890000001"].size(), 1u);
    EXPECT_EQ(m_map[u"986890000001"][0]->m_strUrl, kPrefix);
}

// On success the value is the text between the first open tag and the close tag after it. start
// and end index that text in the source: for "<Name>AUDI</Name>", 6 is just past the six-character
// open tag and 10 is where "</Name>" begins. On failure the value is emptied and both indices
// become 0.
TEST(GetTagValueTest, Cases)
{
    struct CASE {
        const char16_t* source;
        bool found;
        const char16_t* value;
        int start;
        int end;
    };
    const CASE cases[] = {
        {u"<Name>AUDI</Name>", true, u"AUDI", 6, 10},
        {u"xx<Name></Name>", true, u"", 8, 8},
        {u"<Name>A</Name><Name>B</Name>", true, u"A", 6, 7},
        {u"AUDI</Name>", false, u"", 0, 0},
        {u"<Name>AUDI", false, u"", 0, 0},
        {u"</Name><Name>AUDI", false, u"", 0, 0},
        {u"", false, u"", 0, 0},
    };
    for (const CASE& c : cases) {
        // Seeded with values no outcome produces, so every case proves the function writes all
        // three outputs.
        CString value = u"old";
        int start = -1;
        int end = -1;
        EXPECT_EQ(GetTagValue(c.source, u"<Name>", u"</Name>", value, start, end), c.found ? TRUE : FALSE)
            << CString(c.source);
        EXPECT_EQ(value, c.value) << CString(c.source);
        EXPECT_EQ(start, c.start) << CString(c.source);
        EXPECT_EQ(end, c.end) << CString(c.source);
    }
}

// Dots inside a name and spaces are allowed. Empty names, "." and "..", both kinds of slash and
// control characters such as tab and DEL are refused.
TEST(IsPathSegmentTest, Cases)
{
    const std::pair<const char16_t*, bool> cases[] = {
        {u"986890000001", true}, {u"user.name", true}, {u"a b", true},   {u"", false},     {u".", false},
        {u"..", false},          {u"a/b", false},      {u"a\\b", false}, {u"a\tb", false}, {u"\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathSegment(c.first), c.second ? TRUE : FALSE) << CString(c.first);
}
