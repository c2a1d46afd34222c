// Writes the fuzz targets' seed corpora, built from the fake update server's reply builders, so
// every seed is a well-formed (or deliberately broken) reply of the protocol, and from the tests'
// package builder, so every archive seed is a real (or deliberately hostile) package.
//   fuzz_make_seeds <corpus folder>   makes frames/, versionlist/, softlist/, dispatcher/ and unzip/
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/fake_update_server.h"
#include "support/package_builder.h"

using namespace vexa::test;

namespace {

void WriteSeeds(const std::filesystem::path& folder, const std::vector<std::string>& seeds)
{
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(folder / ("seed_" + std::to_string(i)), std::ios::binary);
        out.write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    }
}

XML_PACKAGE Package(const std::string& title, const std::string& ver, XML_FORM form)
{
    XML_PACKAGE p;
    p.title = title;
    p.downloadId = "17";
    p.pubDate = "2021-03-04 10:11:12";
    p.ver = ver;
    p.memo = "memo";
    p.filePath = "diag/" + title + ".zip";
    p.form = form;
    return p;
}

std::vector<XML_SERIAL> Serials()
{
    XML_SERIAL a;
    a.serial = "986890000001";
    a.packages = {Package("AUDI", "V1.00", XML_FORM::ATTRIBUTE), Package("manager_pc", "V4.10", XML_FORM::TEXT)};
    XML_SERIAL b;
    b.serial = "986890000002";
    b.form = XML_FORM::TEXT;
    b.packages = {Package("BMW", "V2.00", XML_FORM::TEXT)};
    return {a, b};
}

std::vector<SOFT_ITEM> Items()
{
    return {{u"AUDI", u"soft/audi.zip", u"V3.10", u"2021-02-02", u"notes"},
            {u"manager_arm", u"arm.zip", u"V1", u"", u""},
            {u"BENZ", std::nullopt, u"V1.2", std::nullopt, u"m"}};
}

// Small packages: each seed stays far below the fuzzer's input bound.
bool WriteArchiveSeeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    int n = 0;
    const auto next = [&] { return (folder / ("seed_" + std::to_string(n++) + ".zip")).string(); };
    bool ok = CPackageBuilder()
                  .AddFolder("Scan/")
                  .AddFolder("Scan/AUDI/")
                  .AddFile("Scan/AUDI/audi.ini", "[Version]\r\nVer=V1.00\r\n")
                  .AddFile("Scan/AUDI/data.bin", PackagePayload(600, 3), true)
                  .AddEmpty("Scan/AUDI/empty.txt")
                  .AddTempIni("temp.ini", "V1.00", "Scan/OLD")
                  .SetComment("package")
                  .Write(next());
    ok = CPackageBuilder().AddFile("../escape.txt", "x").Write(next()) && ok;
    ok = CPackageBuilder().AddFile("a/x.txt", "one").AddFile("b/x.txt", "two").Write(next()) && ok;
    ok = CPackageBuilder().AddFile("a\\..\\c.txt", "3").Write(next()) && ok;
    ok = CPackageBuilder().Write(next()) && ok;
    // Archives refused as a whole before anything is written: names that differ only in letter
    // case, a file and a folder of one name, a tree deeper than the system reaches.
    ok = CPackageBuilder().AddFile("Scan/a.txt", "one").AddFile("SCAN/A.TXT", "two").Write(next()) && ok;
    ok = CPackageBuilder().AddFile("Scan/x", "file").AddFile("Scan/x/y.txt", "inside").Write(next()) && ok;
    std::string deep;
    for (int i = 0; i < 2100; ++i)
        deep += "a/";
    ok = CPackageBuilder().AddFolder(deep).AddFile(deep + "f.txt", "deep").Write(next()) && ok;
    ok = WriteSharedDataPackage(next(), "shared", PackagePayload(300, 5), 3) && ok;
    const std::string truncated = next();
    ok = CPackageBuilder().AddFile("Scan/x.bin", PackagePayload(400, 7)).Write(truncated) &&
        TruncatePackage(truncated) && ok;
    const std::string corrupt = next();
    ok = CPackageBuilder().AddFile("Scan/y.bin", PackagePayload(400, 9)).Write(corrupt) &&
        CorruptFirstEntryData(corrupt) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <corpus folder>\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::string xml = VersionListXml(Serials());
    const std::u16string itemText = SoftItemText(Items());

    const std::vector<std::string> replies = {
        LoginReply({{"986890000001", {"en", "de"}}, {"986890000002", {"fr"}}}),
        VersionListReply(Serials()),
        SoftListReply(Items()),
        AccountErrorReply(),
        PasswordErrorReply(),
        WaitReply(),
        ShowMessageReply("Maintenance"),
        LanguageReply("de"),
        PasswordCheckRequest("nonce"),
        AccountFileReply("notes.txt", "content"),
        AccountReply("alice"),
        ReplaceAccountReply("bob", "pw"),
        Tagged("<LOGIN>", "0"),
    };

    // The frame cutter's input: its first byte picks the size of the pieces.
    std::vector<std::string> frames;
    std::string stream;
    for (const std::string& r : replies)
        stream += Frame(r);
    frames.push_back(std::string(1, '\x03') + stream);
    frames.push_back(std::string(1, '\x3f') + LengthWord(0) + Frame("<MP>") + LengthWord(20) + "short");
    frames.push_back(std::string(1, '\x01') + Frame("<AW>") + LengthWord(0xFFFFFFFFu) + "tail");

    WriteSeeds(root / "frames", frames);
    WriteSeeds(root / "versionlist",
               {xml, "<UpdateList><SN>986890000001<EveryDiag/></SN></UpdateList>", "<a><!-- </a> --><b x='/>'/></a>"});
    WriteSeeds(root / "softlist", {Utf16Le(itemText), Utf16Le(itemText) + "x", Utf16Le(u"<Item><Name>A</Name>")});
    WriteSeeds(root / "dispatcher", replies);
    if (!WriteArchiveSeeds(root / "unzip")) {
        std::cerr << "fuzz_make_seeds: an archive seed could not be written\n";
        return 1;
    }
    return 0;
}
