// A file that nobody can delete or change while the object lives (the file system's immutable
// flag), for tests of deletions that must fail. IsSet is false where the file system or the user
// cannot set the flag: such tests skip.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace vexa_test {

class CImmutableFile {
public:
    explicit CImmutableFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        m_bSet = m_fd >= 0 && ioctl(m_fd, FS_IOC_GETFLAGS, &m_nFlags) == 0 &&
            (m_nFlags |= FS_IMMUTABLE_FL, ioctl(m_fd, FS_IOC_SETFLAGS, &m_nFlags) == 0);
    }
    ~CImmutableFile()
    {
        if (m_bSet) {
            m_nFlags &= ~FS_IMMUTABLE_FL;
            ioctl(m_fd, FS_IOC_SETFLAGS, &m_nFlags);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    CImmutableFile(const CImmutableFile&) = delete;
    CImmutableFile& operator=(const CImmutableFile&) = delete;
    bool IsSet() const { return m_bSet; }

private:
    int m_fd;
    int m_nFlags = 0;
    bool m_bSet = false;
};

}  // namespace vexa_test
