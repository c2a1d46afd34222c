// Tests of the shared text library: a separate program loads it at run time and calls the four
// exported functions by their symbol names.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "services/public.h"
#include "support/texttable_writer.h"

using namespace vexa::test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder holding a copy of the loader, a "language" subfolder and
// whatever tables and Setup.ini the test writes; TearDown removes the folder.
class TextLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vexa_textlib_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place inside the string's buffer, so pattern then names
        // the folder it created.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        fs::create_directories(m_folder / "language");
        // The loader finds the tables beside itself, so it runs from a copy in the folder.
        fs::copy_file(VEXA_TEXTLIB_LOADER, m_folder / "loader");
        // owner_all gives the owner read, write and execute rights on the copy, so popen can start
        // it.
        fs::permissions(m_folder / "loader", fs::perms::owner_all);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(m_folder, ec);
    }

    void WriteTable(const fs::path& path, std::vector<std::pair<uint16_t, std::string>> texts, uint16_t version)
    {
        // Every text goes in under group 2, the group the loader asks for.
        CTextTableWriter writer(version, MakeKey(255, 0x42));
        for (const auto& [n, text] : texts)
            writer.AddText(TextId(2, n), text);
        ASSERT_TRUE(writer.WriteFile(path.string()));
    }

    // Runs the loader; its standard output, or "" with a failure.
    std::string RunLoader()
    {
        // Both paths are single-quoted for the shell that popen starts, so blanks in the temporary
        // path stay inside one argument.
        const std::string command = "'" + (m_folder / "loader").string() + "' '" + VEXA_TEXTLIB_SO + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot start " << command;
            return "";
        }
        std::string output;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), n);
        // pclose gives the loader's wait status; the loader returns 2 when the library does not
        // load and 3 when a symbol is missing, so such a run fails the test with its output shown.
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        return output;
    }

    fs::path m_folder;
};

TEST_F(TextLibraryTest, ExportedFunctionsFromALoadedLibrary)
{
    // The table in "language" feeds the two standard-text functions and the one beside the loader
    // feeds the text-library functions, as the expected lines show.
    WriteTable(m_folder / "language" / "en_text.tab", {{1, "Yes"}, {2, "Gr\xfc\xdf"}}, 0x0101);
    // Text 3 holds a reference between bars whose hex is the six id bytes that Id(2, 1) builds;
    // the Ex call with "|" replaces it with text 2/1 of the same library table.
    WriteTable(m_folder / "en_text.tab", {{1, "Lib yes"}, {2, "Lib two"}, {3, "Press |FF0200000001| now"}}, 0x0100);
    // Id 9 is in no table and gives empty text; the CString variant prints text 2 re-encoded as
    // UTF-8, while the other two pass its bytes through unchanged.
    EXPECT_EQ(RunLoader(),
              "adsGetStdText 02/0001: Yes\n"
              "adsGetStdText_CString 02/0001: Yes\n"
              "adsGetTextFromTextLib 02/0001: Lib yes\n"
              "adsGetStdText 02/0002: Gr\xfc\xdf\n"
              "adsGetStdText_CString 02/0002: Gr\u00fc\u00df\n"
              "adsGetTextFromTextLib 02/0002: Lib two\n"
              "adsGetStdText 02/0009: \n"
              "adsGetStdText_CString 02/0009: \n"
              "adsGetTextFromTextLib 02/0009: \n"
              "adsGetTextFromTextLibEx 02/0003: Press Lib yes\n"
              "adsGetStdText 02/0001: Yes\n"
              "others hidden: yes\n");
}

TEST_F(TextLibraryTest, LanguageOfTheLoadingProgram)
{
    WriteTable(m_folder / "language" / "en_text.tab", {{1, "Yes"}}, 0x0101);
    // Only the tables of the chosen language are read, so the English table is ignored here.
    WriteTable(m_folder / "language" / "de_text.tab", {{1, "Ja"}, {2, "Gr\xfc\xdf"}}, 0x0101);
    WriteTable(m_folder / "de_text.tab", {{1, "Bibliothek ja"}, {3, "|FF0200000001|"}}, 0x0101);
    // Setup.ini beside the loader selects the language; text 2 is missing from the German library
    // table and comes back empty, with no fallback to another table.
    ASSERT_TRUE(WriteIniValue(u"Setup", u"Language", u"Deutsch", CString::FromUtf8((m_folder / "Setup.ini").string())));
    EXPECT_EQ(RunLoader(),
              "adsGetStdText 02/0001: Ja\n"
              "adsGetStdText_CString 02/0001: Ja\n"
              "adsGetTextFromTextLib 02/0001: Bibliothek ja\n"
              "adsGetStdText 02/0002: Gr\xfc\xdf\n"
              "adsGetStdText_CString 02/0002: Gr\u00fc\u00df\n"
              "adsGetTextFromTextLib 02/0002: \n"
              "adsGetStdText 02/0009: \n"
              "adsGetStdText_CString 02/0009: \n"
              "adsGetTextFromTextLib 02/0009: \n"
              "adsGetTextFromTextLibEx 02/0003: Bibliothek ja\n"
              "adsGetStdText 02/0001: Ja\n"
              "others hidden: yes\n");
}

TEST_F(TextLibraryTest, NoTablesGiveEmptyTexts)
{
    // Without any table the loader still exits with status 0, which RunLoader checks, and every
    // call returns empty text.
    const std::string output = RunLoader();
    EXPECT_NE(output.find("adsGetStdText 02/0001: \n"), std::string::npos) << output;
    EXPECT_NE(output.find("adsGetTextFromTextLibEx 02/0003: \n"), std::string::npos) << output;
}

}  // namespace
