// Builds the fake sysfs tree and mount table of CDriveFixture.
#include "support/drive_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace vexa_test {

namespace {

// Creates each prefix that ends before a '/' and then the whole path, like mkdir -p; starting at 1
// skips the empty prefix of an absolute path, and errors such as an existing folder are ignored.
// "/a/b" makes "/a", then "/a/b".
void MakeDirs(const std::string& path)
{
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

void WriteText(const std::string& path, const std::string& text)
{
    // trunc replaces whatever an earlier call wrote; a failed open or write leaves the stream
    // failed and throws below.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void Link(const std::string& target, const std::string& link)
{
    // An existing link is removed first, so adding a device with the same numbers again points the
    // link at the new node instead of failing.
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
}

// Octal escapes as in the kernel's mountinfo: a blank becomes \040, a tab \011 and a backslash
// \134.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return out;
}

}  // namespace

CDriveFixture::CDriveFixture(std::string strFolder) : m_strFolder(std::move(strFolder))
{
    // dev/block must exist before AddBlockDevice puts its major:minor links in it; the bus folders
    // are created up front as well.
    MakeDirs(SysfsRoot() + "/dev/block");
    for (const char* bus : {"usb", "mmc", "scsi", "pci"})
        MakeDirs(SysfsRoot() + "/bus/" + bus);
}

void CDriveFixture::AddBlockDevice(const FAKE_BLOCK_DEVICE& device)
{
    const std::string sys = SysfsRoot();
    // The device's parent chain, with a "subsystem" link where the kernel has one.
    std::string parent;
    // A USB disk sits under a SCSI device node, so its chain passes a "scsi" link before the "usb"
    // one.
    if (device.strBus == "usb") {
        parent = sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-" + device.strDisk;
        MakeDirs(parent + "/host7/target7:0:0/7:0:0:0");
        Link("../../../../bus/usb", parent + "/subsystem");
        Link("../../../../../../../bus/scsi", parent + "/host7/target7:0:0/7:0:0:0/subsystem");
        parent += "/host7/target7:0:0/7:0:0:0";
    } else if (device.strBus == "mmc") {
        parent = sys + "/devices/platform/sdhci/mmc_host/mmc0/mmc0:" + device.strDisk;
        MakeDirs(parent);
        Link("../../../../../../bus/mmc", parent + "/subsystem");
        // The card's "type" file holds strMmcType, beside the chain's mmc subsystem link.
        WriteText(parent + "/type", device.strMmcType + "\n");
    } else if (device.strBus == "ata") {
        parent = sys + "/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:" + device.strDisk;
        MakeDirs(parent);
        Link("../../../../../../../bus/scsi", parent + "/subsystem");
    } else {
        // Any other bus gets no subsystem link.
        parent = sys + "/devices/virtual";
        MakeDirs(parent);
    }
    const std::string disk = parent + "/block/" + device.strDisk;
    MakeDirs(disk);
    WriteText(disk + "/removable", device.bRemovable ? "1\n" : "0\n");
    std::string node = disk;
    // With a partition, the node is a child folder of the disk folder marked by a "partition"
    // file, and the dev/block link points at it instead of the disk.
    if (!device.strPartition.empty()) {
        node = disk + "/" + device.strPartition;
        MakeDirs(node);
        WriteText(node + "/partition", "1\n");
    }
    // Example: major 8, minor 17 and partition "sdb1" give dev/block/8:17 pointing at
    // .../block/sdb/sdb1.
    Link(node, sys + "/dev/block/" + std::to_string(device.nMajor) + ":" + std::to_string(device.nMinor));
}

void CDriveFixture::AddMount(const std::string& strMountPoint, const std::string& strFsType,
                             const std::string& strSource, unsigned nMajor, unsigned nMinor)
{
    // Ids start at 20, the parent id is always 1 and the shared: tag reuses the id. A line reads
    // "20 1 8:17 / /media/a\040b rw,relatime shared:20 - vfat /dev/sdb1 rw"; only the mount point
    // is escaped.
    const int id = m_nNextId++;
    m_lines.push_back(std::to_string(id) + " 1 " + std::to_string(nMajor) + ":" + std::to_string(nMinor) + " / " +
                      Escape(strMountPoint) + " rw,relatime shared:" + std::to_string(id) + " - " + strFsType + " " +
                      strSource + " rw");
}

void CDriveFixture::WriteMountInfo() const
{
    // Rewrites the whole file from every line added so far, so it can be called again after more
    // AddMount calls.
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    WriteText(MountInfoPath(), text);
}

}  // namespace vexa_test
