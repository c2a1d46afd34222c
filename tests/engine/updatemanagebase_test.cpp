// Tests of the engine's locked task lists, folder creation and folder deletion.
#include "engine/updatemanagebase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <list>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "engine_test_support.h"
#include "engine_log.h"
#include "support/immutable_file.h"
#include "platform/ui/msgbox.h"

using namespace engine_test;

namespace {

// Makes a task on the heap with only its id set. The caller owns it until a list accepts it: the
// fixture below deletes what its list holds, and other tests keep tasks in a unique_ptr.
UPDATE_ITEM* NewTask(int nID)
{
    UPDATE_ITEM* pTask = new UPDATE_ITEM;
    pTask->nID = nID;
    return pTask;
}

// One base, one task list and the lock guarding it. Tasks still in the list at the end are deleted
// here, so a test must free any task that AddToList refused or that FindInList took out.
class TaskListTest : public ::testing::Test {
protected:
    ~TaskListTest() override
    {
        for (UPDATE_ITEM* p : m_list)
            delete p;
    }
    CUpdateManageBase m_base;
    TASK_LIST m_list;
    CCriticalSection m_cs;
};

// A second task with id 1 is refused while one is filed. The refused task is not taken, so it is
// held in a unique_ptr. The list keeps the first task with that id, and its order.
TEST_F(TaskListTest, AddToListRefusesAnIdAlreadyThere)
{
    EXPECT_TRUE(m_base.AddToList(m_list, m_cs, NewTask(1)));
    EXPECT_TRUE(m_base.AddToList(m_list, m_cs, NewTask(2)));
    std::unique_ptr<UPDATE_ITEM> pDuplicate(NewTask(1));
    EXPECT_FALSE(m_base.AddToList(m_list, m_cs, pDuplicate.get()));
    ASSERT_EQ(m_list.size(), 2u);
    EXPECT_EQ(m_list.front()->nID, 1);
    EXPECT_NE(m_list.front(), pDuplicate.get());
    EXPECT_EQ(m_list.back()->nID, 2);
}

// FindInList returns null on an empty list and for an absent id, whether or not it removes. With
// removal it returns the same pointer a search without removal found, and the list loses just that
// entry.
TEST_F(TaskListTest, FindInListWithAndWithoutRemove)
{
    for (BOOL bRemove : {FALSE, TRUE}) {
        EXPECT_EQ(m_base.FindInList(m_list, m_cs, 1, bRemove), nullptr) << "empty list";
    }
    m_base.AddToList(m_list, m_cs, NewTask(4));
    m_base.AddToList(m_list, m_cs, NewTask(5));
    for (BOOL bRemove : {FALSE, TRUE})
        EXPECT_EQ(m_base.FindInList(m_list, m_cs, 9, bRemove), nullptr) << "id not there";
    UPDATE_ITEM* pFound = m_base.FindInList(m_list, m_cs, 5, FALSE);
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(m_list.size(), 2u);
    std::unique_ptr<UPDATE_ITEM> pTaken(m_base.FindInList(m_list, m_cs, 5, TRUE));
    EXPECT_EQ(pTaken.get(), pFound);
    EXPECT_EQ(m_list.size(), 1u);
    // Once id 5 has been taken, RemoveFromList has nothing to remove and reports false.
    EXPECT_FALSE(m_base.RemoveFromList(m_list, m_cs, 5));
    // The task left in the list is the one with id 4, fresh from NewTask, so its size is expected
    // to be 0.
    EXPECT_EQ(m_base.GetItemSize(m_list.front()), 0);
}

// Eight threads each offer ids 0 to 199 at once. If testing for the id and appending were not one
// step under the lock, two threads could both file the same id, and the counts would pass 200.
TEST_F(TaskListTest, ConcurrentTestAndAppendKeepsIdsUnique)
{
    std::vector<std::thread> threads;
    // Atomic because all eight threads count their successful adds into it.
    std::atomic<int> nAdded{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int id = 0; id < 200; ++id) {
                UPDATE_ITEM* p = NewTask(id);
                // A refused task never entered the list, so this thread still owns it and deletes
                // it.
                if (m_base.AddToList(m_list, m_cs, p))
                    ++nAdded;
                else
                    delete p;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nAdded.load(), 200);
    EXPECT_EQ(m_list.size(), 200u);
}

// The list against a plain list searched from the front, through every change in random order
// with few ids, so ids repeat (a replaced task is filed again under its id).
TEST(TaskListIndexTest, FindsWhatASearchFromTheFrontFinds)
{
    // Forty tasks but only ids 0 to 4 (i % 5), so eight tasks share each id. They live for the
    // whole test, and both lists only borrow them.
    std::vector<std::unique_ptr<UPDATE_ITEM>> tasks;
    for (int i = 0; i < 40; ++i)
        tasks.emplace_back(NewTask(i % 5));
    TASK_LIST list;
    std::list<UPDATE_ITEM*> model;
    std::mt19937 random(7);
    auto firstOf = [&](int nID) {
        return std::find_if(model.begin(), model.end(), [&](UPDATE_ITEM* p) { return p->nID == nID; });
    };
    for (int step = 0; step < 4000; ++step) {
        UPDATE_ITEM* pTask = tasks[random() % tasks.size()].get();
        // Ids are drawn from 0 to 5, one more than any task has, so Take and Find are also asked
        // for an id no task carries.
        const int nID = static_cast<int>(random() % 6);
        // Cases 0 and 1 both append, so appends are twice as likely as each other change. This
        // keeps the list from staying near empty.
        switch (random() % 6) {
            case 0:
            case 1:
                list.push_back(pTask);
                model.push_back(pTask);
                break;
            case 2:
                // pop_front on an empty std::list is undefined. The list was checked equal to the
                // model after the last step, so an empty model means an empty list.
                if (!model.empty()) {
                    ASSERT_EQ(list.front(), model.front());
                    list.pop_front();
                    model.pop_front();
                }
                break;
            // Take is expected to remove and return the first task with that id from the front, or
            // null when there is none. The model does the same by hand.
            case 3: {
                auto it = firstOf(nID);
                UPDATE_ITEM* pExpected = it == model.end() ? nullptr : *it;
                if (it != model.end())
                    model.erase(it);
                ASSERT_EQ(list.Take(nID), pExpected) << "step " << step;
                break;
            }
            // The model uses std::list::remove, which drops every element equal to pTask. The same
            // task may have been appended several times, and the list and its index must lose all
            // of them.
            case 4:
                list.remove(pTask);
                model.remove(pTask);
                break;
            // Replace puts pTask where the first task with its id stood and returns that task, or
            // returns null and changes nothing. For example, with [A(2), B(2)], replacing with
            // C(2) gives [C, B] and returns A.
            case 5: {
                auto it = firstOf(pTask->nID);
                UPDATE_ITEM* pExpected = it == model.end() ? nullptr : *it;
                if (it != model.end())
                    *it = pTask;
                ASSERT_EQ(list.Replace(pTask), pExpected) << "step " << step;
                break;
            }
        }
        // After each step the whole order must match the model. Find must return the first match
        // for every id, so any drift of the index fails at the step that caused it.
        ASSERT_EQ(std::list<UPDATE_ITEM*>(list.begin(), list.end()), model) << "step " << step;
        for (int id = 0; id < 6; ++id) {
            auto it = firstOf(id);
            ASSERT_EQ(list.Find(id), it == model.end() ? nullptr : *it) << "step " << step << ", id " << id;
        }
    }
    // Taken over whole, the index goes along.
    TASK_LIST taken;
    // swap must carry the index along with the elements. Afterwards the emptied list finds
    // nothing, and the new one finds what the model holds.
    taken.swap(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Find(0), nullptr);
    for (int id = 0; id < 6; ++id) {
        auto it = firstOf(id);
        EXPECT_EQ(taken.Find(id), it == model.end() ? nullptr : *it);
    }
}

// Each folder test has its own temporary folder. m_boxes records the message boxes raised during
// the test, so a test can count and read them.
class FolderTest : public ::testing::Test {
protected:
    CTempFolder m_tmp;
    CMessageBoxRecorder m_boxes;
};

// Every case but the last names folders that don't exist yet. CreateFolderPath must make each
// missing level and ignore a trailing slash and surrounding spaces and tabs. It must also succeed
// when all levels are already there, raising no box.
TEST_F(FolderTest, CreateFolderPathMakesEveryMissingFolder)
{
    struct CASE {
        const char* pszName;
        CString strPath;
        const char* pszMade;
    } cases[] = {
        {"trailing slash", m_tmp.WPath("a/b/"), "a/b"},
        {"no trailing slash", m_tmp.WPath("c/d"), "c/d"},
        {"surrounding blanks", u"  " + m_tmp.WPath("e/f/g") + u" \t", "e/f/g"},
        {"already there", m_tmp.WPath("a/b"), "a/b"},
    };
    for (const CASE& c : cases) {
        EXPECT_TRUE(CUpdateManageBase::CreateFolderPath(c.strPath)) << c.pszName;
        EXPECT_TRUE(std::filesystem::is_directory(m_tmp.Path(c.pszMade))) << c.pszName;
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// x/file is a regular file, so making a folder below it fails at the first missing level. The one
// box names that level, x/file/sub, not the whole path given, and x is not removed.
TEST_F(FolderTest, CreateFolderPathFailureShowsItsMessage)
{
    WriteBytes(m_tmp.Path("x/file"), "not a folder");
    EXPECT_FALSE(CUpdateManageBase::CreateFolderPath(m_tmp.WPath("x/file/sub/deeper/")));
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Last().strText, u"Create folder " + m_tmp.WPath("x/file/sub") + u" failed");
    // MB_TYPEMASK keeps only the button bits of the type, which must be a plain OK box.
    EXPECT_EQ(m_boxes.Last().nType & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(std::filesystem::is_directory(m_tmp.Path("x"))) << "folders made before stay";
}

// Deletion tree with files at three depths. a.db, four characters long, is a name the deletion
// keeps. The read-only file must still be removed.
void BuildTree(const CTempFolder& tmp)
{
    WriteBytes(tmp.Path("t/top.txt"), "1");
    WriteBytes(tmp.Path("t/a.db"), "short name");
    WriteBytes(tmp.Path("t/sub/inner.txt"), "2");
    WriteBytes(tmp.Path("t/sub/deep/deeper.bin"), "3");
    WriteBytes(tmp.Path("t/other/readonly.txt"), "4");
    MakeReadOnly(tmp.Path("t/other/readonly.txt"));
}

// Both passes keep a.db, so t stays whether or not bRemoveDir is set, and DeleteFolder still
// succeeds. Once a.db is gone, a call with no task and no trailing slash removes t itself.
TEST_F(FolderTest, DeleteFolderEmptiesAndRemoves)
{
    CUpdateManageBase base;
    struct CASE {
        const char* pszName;
        BOOL bRemoveDir;
    } cases[] = {{"folder kept", FALSE}, {"folder removed", TRUE}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        BuildTree(m_tmp);
        UPDATE_ITEM task;
        EXPECT_TRUE(base.DeleteFolder(&task, m_tmp.WPath("t/"), c.bRemoveDir));
        EXPECT_FALSE(Exists(m_tmp.Path("t/top.txt")));
        EXPECT_FALSE(Exists(m_tmp.Path("t/sub"))) << "subfolders are emptied and removed";
        EXPECT_FALSE(Exists(m_tmp.Path("t/other"))) << "a read-only file is deleted too";
        // A name of four characters or fewer is never deleted, so the folder stays.
        EXPECT_TRUE(Exists(m_tmp.Path("t/a.db")));
        EXPECT_TRUE(std::filesystem::is_directory(m_tmp.Path("t")));
    }
    std::filesystem::remove(m_tmp.Path("t/a.db"));
    EXPECT_TRUE(base.DeleteFolder(nullptr, m_tmp.WPath("t"), TRUE)) << "no task, no trailing slash";
    EXPECT_FALSE(Exists(m_tmp.Path("t")));
}

// A task that is already stopped makes DeleteFolder return false without deleting anything, from
// the top file down to the deepest one.
TEST_F(FolderTest, DeleteFolderOfAStoppedTaskDeletesNothing)
{
    CUpdateManageBase base;
    BuildTree(m_tmp);
    UPDATE_ITEM task;
    task.nStop = 1;
    EXPECT_FALSE(base.DeleteFolder(&task, m_tmp.WPath("t/"), TRUE));
    EXPECT_TRUE(Exists(m_tmp.Path("t/top.txt")));
    EXPECT_TRUE(Exists(m_tmp.Path("t/sub/deep/deeper.bin")));
}

TEST_F(FolderTest, StopFlagSetDuringDeletionStopsAfterTheCurrentFile)
{
    CUpdateManageBase base;
    // Zero-padded names (f00000 to f00009) keep the sorted listing in number order, so f00001 is
    // the second file deleted.
    const int nFiles = 10;
    for (int i = 0; i < nFiles; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "big/f%05d.txt", i);
        WriteBytes(m_tmp.Path(name), "x");
    }
    // The worker is held as it is about to delete the second file (the listing is sorted) until
    // this thread has raised the stop: the stop comes during that file's deletion.
    std::promise<void> reached;
    std::promise<void> stopped;
    std::shared_future<void> stoppedSeen = stopped.get_future().share();
    // The hook returns 0, so each deletion goes on as usual. At f00001 it first signals reached,
    // then blocks until the test thread has raised the stop.
    CFolderHandle::SetDeleteHook([&](const std::string& strName) {
        if (strName == "f00001.txt") {
            reached.set_value();
            stoppedSeen.wait();
        }
        return 0;
    });
    // Clears the hook on every way out of the test, a failed assertion included. The hook captures
    // this test's locals and must not outlive them.
    struct HOOK_GUARD {
        ~HOOK_GUARD() { CFolderHandle::SetDeleteHook(nullptr); }
    } hookGuard;
    UPDATE_ITEM task;
    BOOL bResult = TRUE;
    std::thread worker([&] { bResult = base.DeleteFolder(&task, m_tmp.WPath("big/"), TRUE); });
    // The stop is raised only once the worker is inside f00001, and only then is the worker let
    // go. f00000 and f00001 are gone, f00002 onward stay, and the result is false.
    reached.get_future().wait();
    InterlockedExchange(&task.nStop, 1);
    stopped.set_value();
    worker.join();
    EXPECT_FALSE(bResult);
    EXPECT_FALSE(Exists(m_tmp.Path("big/f00000.txt")));
    EXPECT_FALSE(Exists(m_tmp.Path("big/f00001.txt"))) << "the current file is finished";
    for (int i = 2; i < nFiles; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "big/f%05d.txt", i);
        EXPECT_TRUE(Exists(m_tmp.Path(name))) << name;
    }
}

// Surrounding blanks and the slash leave nothing of the first path, so both calls are refused as
// empty paths.
TEST_F(FolderTest, DeleteFolderRefusesAnEmptyPath)
{
    CUpdateManageBase base;
    EXPECT_FALSE(base.DeleteFolder(nullptr, u"  /  ", TRUE));
    EXPECT_FALSE(base.DeleteFolder(nullptr, u"", TRUE));
}

// Every file below a folder with its bytes (links as their targets' names).
std::map<std::string, std::string> Snapshot(const std::string& dir)
{
    // Keys are full paths, and a link is recorded by its target's name without being followed. Two
    // equal snapshots therefore mean no file, folder or link outside was changed.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        out[e.path().string()] = e.is_symlink() ? "-> " + std::filesystem::read_symlink(e.path()).string()
            : e.is_regular_file()               ? ReadBytes(e.path().string())
                                                : "<dir>";
    return out;
}

// symlink_status does not follow the link, so a link counts as existing even after its target is
// gone.
bool LinkExists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

// Links inside the tree point to a folder and a file outside it, and card/whole is itself a link.
// In both cases, with and without a card root, only links are removed, and the outside tree must
// match its snapshot.
TEST_F(FolderTest, DeleteFolderRemovesLinksNeverWhatTheyName)
{
    CUpdateManageBase base;
    WriteBytes(m_tmp.Path("outside/victim/keep.txt"), "must stay");
    WriteBytes(m_tmp.Path("outside/victim.txt"), "must stay too");
    const auto before = Snapshot(m_tmp.Path("outside"));
    struct CASE {
        const char* pszName;
        bool bCardRoot;
    } cases[] = {{"below a card root", true}, {"without a card root", false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(m_tmp.Path("card/t/sub/inner.txt"), "x");
        std::filesystem::create_symlink(m_tmp.Path("outside/victim"), m_tmp.Path("card/t/linkdir"));
        std::filesystem::create_symlink(m_tmp.Path("outside/victim.txt"), m_tmp.Path("card/t/sub/linkfile.txt"));
        std::filesystem::create_symlink(m_tmp.Path("outside/victim"), m_tmp.Path("card/whole"));
        UPDATE_ITEM task;
        if (c.bCardRoot)
            task.strCardRoot = m_tmp.WPath("card/");
        EXPECT_TRUE(base.DeleteFolder(&task, m_tmp.WPath("card/t/"), TRUE));
        EXPECT_FALSE(Exists(m_tmp.Path("card/t")));
        // With a trailing slash and bRemoveDir FALSE the call is asked to empty card/whole, and a
        // link is refused as a folder. Without the slash and with bRemoveDir TRUE, the link itself
        // is removed.
        EXPECT_FALSE(base.DeleteFolder(&task, m_tmp.WPath("card/whole/"), FALSE)) << "a link is not a folder to empty";
        EXPECT_TRUE(LinkExists(m_tmp.Path("card/whole")));
        EXPECT_TRUE(base.DeleteFolder(&task, m_tmp.WPath("card/whole"), TRUE));
        EXPECT_FALSE(LinkExists(m_tmp.Path("card/whole"))) << "the link itself goes";
        EXPECT_EQ(Snapshot(m_tmp.Path("outside")), before);
    }
    // A folder reached through a linked folder below the card root is left alone.
    std::filesystem::create_symlink(m_tmp.Path("outside"), m_tmp.Path("card/L"));
    UPDATE_ITEM task;
    task.strCardRoot = m_tmp.WPath("card/");
    EXPECT_FALSE(base.DeleteFolder(&task, m_tmp.WPath("card/L/victim/"), TRUE));
    EXPECT_EQ(Snapshot(m_tmp.Path("outside")), before);
}

TEST_F(FolderTest, DeleteFolderThatLeavesAFileBehindFails)
{
    CUpdateManageBase base;
    WriteBytes(m_tmp.Path("t/stuck.txt"), "cannot go");
    WriteBytes(m_tmp.Path("t/other.txt"), "goes");
    WriteBytes(m_tmp.Path("t/sub/locked.txt"), "read-only goes too");
    MakeReadOnly(m_tmp.Path("t/sub/locked.txt"));
    // An immutable file cannot be deleted by anyone, root included.
    BOOL bResult = TRUE;
    {
        vexa_test::CImmutableFile stuck(m_tmp.Path("t/stuck.txt"));
        // Without the immutable flag, stuck.txt would be deleted like the rest and the failure
        // could not be shown, so the test is skipped.
        if (!stuck.IsSet())
            GTEST_SKIP() << "this file system or user cannot make a file immutable";
        bResult = base.DeleteFolder(nullptr, m_tmp.WPath("t/"), TRUE);
    }
    EXPECT_FALSE(bResult) << "a file left behind is a failure";
    EXPECT_TRUE(Exists(m_tmp.Path("t/stuck.txt")));
    EXPECT_FALSE(Exists(m_tmp.Path("t/other.txt"))) << "the rest is still deleted";
    EXPECT_FALSE(Exists(m_tmp.Path("t/sub")));
}

// Names that are no text in the card's character set (UTF-8 here) go by their bytes, unless they
// are four bytes or fewer: such a name has four characters or fewer in any set, and is kept, with
// a record, as short text names are.
TEST_F(FolderTest, DeleteFolderGoesByTheBytesOfNamesThatAreNoText)
{
    CUpdateManageBase base;
    const std::string odd = "\xC3\x28hidden_name.bin";
    const std::string odder = "\xFF\xFE\xFDzz.bin";
    struct CASE {
        const char* pszName;
        bool bCardRoot;
        bool bShortName;  // a short text name that stays too
    } cases[] = {{"below a card root", true, false},
                 {"below a card root, a short text name kept", true, true},
                 {"without a card root", false, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(m_tmp.Path("card/Scan/OLD/normal_file.bin"), "x");
        WriteBytes(m_tmp.Path("card/Scan/OLD/" + odd), "x");
        WriteBytes(m_tmp.Path("card/Scan/OLD/sub/" + odder), "x");
        WriteBytes(m_tmp.Path("card/Scan/OLD/sub/\xFE\xFE.db"), "five bytes");
        WriteBytes(m_tmp.Path("card/Scan/OLD/\xFE.db"), "x");
        if (c.bShortName)
            WriteBytes(m_tmp.Path("card/Scan/OLD/a.db"), "kept");
        UPDATE_ITEM task;
        if (c.bCardRoot)
            task.strCardRoot = m_tmp.WPath("card/");
        EXPECT_TRUE(base.DeleteFolder(&task, m_tmp.WPath("card/Scan/OLD/"), TRUE));
        EXPECT_FALSE(Exists(m_tmp.Path("card/Scan/OLD/" + odd)));
        EXPECT_FALSE(Exists(m_tmp.Path("card/Scan/OLD/sub")));
        EXPECT_TRUE(Exists(m_tmp.Path("card/Scan/OLD/\xFE.db")));
        EXPECT_EQ(Exists(m_tmp.Path("card/Scan/OLD/a.db")), c.bShortName);
        // The kept name is recorded with its byte written as \xFE, followed by -----kept, and the
        // log must hold that line.
        EXPECT_TRUE(LogHas((m_tmp.WPath("card/Scan/OLD/\\xFE.db-----kept")).str()));
        std::filesystem::remove_all(m_tmp.Path("card"));
    }
}

// An entry gone between the listing and its deletion, on the card the deletion started on, is
// simply gone: the deletion goes on and succeeds.
TEST_F(FolderTest, EntryGoneDuringTheDeletionIsNoFailure)
{
    CUpdateManageBase base;
    struct CASE {
        const char* pszName;
        const char* pszGone;  // removed as the first file is deleted
    } cases[] = {{"a file", "card/t/b/second.bin"}, {"a folder", "card/t/c"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteBytes(m_tmp.Path("card/t/b/first.bin"), "x");
        WriteBytes(m_tmp.Path("card/t/b/second.bin"), "x");
        WriteBytes(m_tmp.Path("card/t/c/inner.bin"), "x");
        CFolderHandle::SetDeleteHook([&](const std::string& strName) {
            if (strName == "first.bin")
                std::filesystem::remove_all(m_tmp.Path(c.pszGone));
            return 0;
        });
        UPDATE_ITEM task;
        task.strCardRoot = m_tmp.WPath("card/");
        const BOOL bResult = base.DeleteFolder(&task, m_tmp.WPath("card/t/"), TRUE);
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_TRUE(bResult);
        EXPECT_FALSE(Exists(m_tmp.Path("card/t")));
        std::filesystem::remove_all(m_tmp.Path("card"));
    }
}

// A name the deletion cannot reach by its bytes (a stand-in the kernel shows) stays: a failure.
TEST_F(FolderTest, NameThatReachesNoFileFailsTheDeletion)
{
    CUpdateManageBase base;
    for (BOOL bRemoveDir : {TRUE, FALSE}) {
        SCOPED_TRACE(bRemoveDir);
        WriteBytes(m_tmp.Path("card/t/sub/??????.bin"), "x");
        WriteBytes(m_tmp.Path("card/t/other.bin"), "x");
        CFolderHandle::SetDeleteHook([](const std::string& strName) { return strName == "??????.bin" ? ENOENT : 0; });
        UPDATE_ITEM task;
        task.strCardRoot = m_tmp.WPath("card/");
        const BOOL bResult = base.DeleteFolder(&task, m_tmp.WPath("card/t/"), bRemoveDir);
        CFolderHandle::SetDeleteHook(nullptr);
        EXPECT_FALSE(bResult);
        EXPECT_TRUE(Exists(m_tmp.Path("card/t/sub/??????.bin")));
        EXPECT_FALSE(Exists(m_tmp.Path("card/t/other.bin"))) << "the rest still goes";
        std::filesystem::remove_all(m_tmp.Path("card"));
    }
}

}  // namespace
