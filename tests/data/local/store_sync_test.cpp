// Which commits wait for the disk: the store's file is opened through a file layer that counts
// the syncs of the write-ahead log. Rows of local origin (unsent messages, the user's changes to
// conversations) are synced when they commit; incoming messages, which the server gives again,
// are not, and the writes after them are synced again.
#include "store_fixture.h"

#include <atomic>

using namespace store_test;

namespace {

// Atomic because a sync happens on whatever thread the store runs its SQL, which need not be the
// test's thread that reads the count.
std::atomic<int> walSyncs{0};
// SetUp fills this before the first open. countingOpen is a plain function without captures, so it
// reaches the default file layer through this global.
sqlite3_vfs* realVfs = nullptr;

// The real file follows this header in the same block.
struct CountingFile {
    // Has to stay the first member: SQLite hands every method a pointer to this base, and
    // counting() casts it back to the whole header.
    sqlite3_file base;
    bool wal;
    // `this + 1` is the first byte after the header. It points to usable memory because SetUp asks
    // SQLite for the header's size plus the real layer's szOsFile in each file block.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

CountingFile* counting(sqlite3_file* file) { return reinterpret_cast<CountingFile*>(file); }

// Each forwarder passes the inner file, not `f`: the real methods cast their argument to their own
// struct and would misread the header.
int countingClose(sqlite3_file* f) { return counting(f)->real()->pMethods->xClose(counting(f)->real()); }
int countingRead(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    return counting(f)->real()->pMethods->xRead(counting(f)->real(), out, amount, offset);
}
int countingWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    return counting(f)->real()->pMethods->xWrite(counting(f)->real(), data, amount, offset);
}
int countingTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return counting(f)->real()->pMethods->xTruncate(counting(f)->real(), size);
}
// Counts before forwarding, so a sync that fails is counted as well. Syncs of the main database
// file, such as those of a checkpoint, pass through uncounted.
int countingSync(sqlite3_file* f, int flags) {
    if (counting(f)->wal) ++walSyncs;
    return counting(f)->real()->pMethods->xSync(counting(f)->real(), flags);
}
int countingFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return counting(f)->real()->pMethods->xFileSize(counting(f)->real(), size);
}
int countingLock(sqlite3_file* f, int level) { return counting(f)->real()->pMethods->xLock(counting(f)->real(), level); }
int countingUnlock(sqlite3_file* f, int level) {
    return counting(f)->real()->pMethods->xUnlock(counting(f)->real(), level);
}
int countingCheckReservedLock(sqlite3_file* f, int* out) {
    return counting(f)->real()->pMethods->xCheckReservedLock(counting(f)->real(), out);
}
int countingFileControl(sqlite3_file* f, int op, void* arg) {
    return counting(f)->real()->pMethods->xFileControl(counting(f)->real(), op, arg);
}
int countingSectorSize(sqlite3_file* f) { return counting(f)->real()->pMethods->xSectorSize(counting(f)->real()); }
int countingDeviceCharacteristics(sqlite3_file* f) {
    return counting(f)->real()->pMethods->xDeviceCharacteristics(counting(f)->real());
}
// The index of the write-ahead log lives in this shared memory. Without the four shm methods
// SQLite could use the log only in exclusive locking mode.
int countingShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return counting(f)->real()->pMethods->xShmMap(counting(f)->real(), region, size, extend, out);
}
int countingShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return counting(f)->real()->pMethods->xShmLock(counting(f)->real(), offset, n, flags);
}
void countingShmBarrier(sqlite3_file* f) { counting(f)->real()->pMethods->xShmBarrier(counting(f)->real()); }
int countingShmUnmap(sqlite3_file* f, int deleteFlag) {
    return counting(f)->real()->pMethods->xShmUnmap(counting(f)->real(), deleteFlag);
}

// Version 2: shared memory for the log, no memory-mapped reads.
const sqlite3_io_methods kCountingMethods = {
    2, countingClose, countingRead, countingWrite, countingTruncate, countingSync, countingFileSize, countingLock,
    countingUnlock, countingCheckReservedLock, countingFileControl, countingSectorSize, countingDeviceCharacteristics,
    countingShmMap, countingShmLock, countingShmBarrier, countingShmUnmap, nullptr, nullptr};

int countingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapper = counting(file);
    // SQLite calls xClose after a failed open if pMethods is set. Clearing it first means a
    // failure below leaves nothing to close.
    wrapper->base.pMethods = nullptr;
    // The real layer gets itself as first argument, not the copy that SQLite passed in, and writes
    // its file behind the header.
    const int rc = realVfs->xOpen(realVfs, name, wrapper->real(), flags, outFlags);
    if (rc != SQLITE_OK) return rc;
    wrapper->wal = (flags & SQLITE_OPEN_WAL) != 0;
    wrapper->base.pMethods = &kCountingMethods;
    return SQLITE_OK;
}

class StoreSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lookup has to come before the registration below; afterwards the default would be
        // the counting layer, and countingOpen would call itself without end.
        realVfs = sqlite3_vfs_find(nullptr);
        // Copying the struct keeps the real functions for all but opening: deleting, path names,
        // time and randomness go straight to the platform's layer.
        vfs_ = *realVfs;
        vfs_.zName = "orvane-counting";
        vfs_.szOsFile = int(sizeof(CountingFile)) + realVfs->szOsFile;
        vfs_.xOpen = countingOpen;
        vfs_.pNext = nullptr;
        // The 1 makes this the default layer, which is how openAt, given nothing but a path, comes
        // to use it.
        ASSERT_EQ(sqlite3_vfs_register(&vfs_, 1), SQLITE_OK);
        ASSERT_TRUE(dir_.isValid());
        db_ = await(LocalDatabase::openAt(dir_.filePath(QStringLiteral("store.sqlite"))));
    }
    void TearDown() override {
        // An ASSERT in SetUp can leave db_ null. Otherwise the store closes first, because its
        // open files still go through the layer that is unregistered below.
        if (db_) await(db_->close());
        db_.reset();
        sqlite3_vfs_register(realVfs, 1);
        sqlite3_vfs_unregister(&vfs_);
    }

    // The log syncs `write` made.
    template <typename Write>
    int syncsOf(Write write) {
        // Takes a difference, so earlier syncs don't matter. `write` must await its own work, or
        // the second load could come before the commit and miss its sync.
        const int before = walSyncs.load();
        write();
        return walSyncs.load() - before;
    }

    QTemporaryDir dir_;
    sqlite3_vfs vfs_{};
    std::shared_ptr<LocalDatabase> db_;
};

TEST_F(StoreSyncTest, OnlyIncomingMessagesCommitWithoutWaitingForTheDisk) {
    auto conversation = [](const QString& target) {
        ConversationFields f;
        f.targetId = target;
        f.serverId = QStringLiteral("c") + target;
        f.title = target;
        return Conversation(std::move(f));
    };
    // Written ahead of the rounds, so its own syncs fall outside the measured differences.
    await(db_->upsertConversations(kAccount, {conversation(QStringLiteral("peer"))}));

    // The second round shows that the synced writes of the first don't leave the next incoming
    // batch synced too. The round number keeps the ids apart: 0-0 to 0-2, then 1-0 to 1-2.
    for (int round = 0; round < 2; ++round) {
        const QString n = QString::number(round);
        std::vector<IncomingMessage> incoming;
        for (int i = 0; i < 3; ++i)
            incoming.push_back(
                IncomingMessage{fromServer(n + u'-' + QString::number(i)), IncomingMessage::Counters::unread});
        EXPECT_EQ(syncsOf([&] { await(db_->ingestIncomingMessages(kAccount, std::move(incoming))); }), 0)
            << "round " << round;

        // Local writes after it wait for the disk again.
        EXPECT_GE(syncsOf([&] { await(db_->upsertMessages(kAccount, {echo(QStringLiteral("c") + n, 1)})); }), 1)
            << "an unsent message, round " << round;
        EXPECT_GE(syncsOf([&] { await(db_->markConversationRead(kAccount, kKey)); }), 1) << "round " << round;
        EXPECT_GE(syncsOf([&] { await(db_->upsertConversations(kAccount, {conversation(QStringLiteral("p") + n)})); }),
                  1)
            << "round " << round;
    }
}

}  // namespace
