// What the safety tests plant where the program writes: links, a hard link, special files or a
// linked folder, and a listing to see that nothing outside changed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vexa_test {

enum PLANT { LINK_TO_VICTIM, DANGLING_LINK, HARD_LINK, FIFO, CHAR_DEVICE, LINKED_FOLDER };

inline const char* PlantName(PLANT e)
{
    switch (e) {
        case LINK_TO_VICTIM: return "LinkToVictim";
        case DANGLING_LINK: return "DanglingLink";
        case HARD_LINK: return "HardLink";
        case FIFO: return "Fifo";
        case CHAR_DEVICE: return "CharDevice";
        case LINKED_FOLDER: return "LinkedFolder";
    }
    return "?";
}

// Plants an entry at target: a link to the outside victim, a link to the missing name dangling,
// a hard link of the victim, a FIFO or a character device. False when it cannot be made here
// (and for LINKED_FOLDER, which each test makes its own way).
inline bool PlantEntry(PLANT plant, const std::string& target, const std::string& victim, const std::string& dangling)
{
    switch (plant) {
        case LINK_TO_VICTIM: return symlink(victim.c_str(), target.c_str()) == 0;
        case DANGLING_LINK: return symlink(dangling.c_str(), target.c_str()) == 0;
        case HARD_LINK: return link(victim.c_str(), target.c_str()) == 0;
        case FIFO: return mkfifo(target.c_str(), 0666) == 0;
        case CHAR_DEVICE: {
            struct stat st;
            return stat("/dev/null", &st) == 0 && mknod(target.c_str(), S_IFCHR | 0666, st.st_rdev) == 0;
        }
        case LINKED_FOLDER: break;
    }
    return false;
}

// Every path below a folder, one a line.
inline std::string Listing(const std::string& dir)
{
    std::string all;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        all += it->path().string() + "\n";
    return all;
}

}  // namespace vexa_test
