/*
 * Hands each finished unit record to the targets given: files are appended to on the caller's
 * thread, databases are fed through a spool and a worker thread each. RecordSink::open reads the
 * target names, drops duplicates with an error and opens the targets; keep completes the record
 * and offers it to each of them. For a database a record goes to the spool first and then to a
 * queue in memory, from which the worker inserts batches. finish has to come last: it drains what
 * it can, ends the workers and takes the shipped records out of the spools.
 */
#include "records/RecordSink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QFileInfo>
#include <QHash>
#include <QSet>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "records/RecordDatabase.h"
#include "records/RecordTarget.h"
#include "records/Spool.h"

namespace qm9::records {

// "/dev/ttyUSB0" becomes "ttyUSB0". Below /dev/ the folders stay, so "/dev/serial/a" gives
// "serial/a", while a port elsewhere is cut to its last part.
QString LaneLabel(const QString& port) {
    return port.startsWith(QLatin1String("/dev/")) ? port.mid(5) : QFileInfo(port).fileName();
}

// One database target: its spool and the thread that ships the spooled
// records, in batches, each in one transaction.
class DatabaseShipper {
public:
    DatabaseShipper(RecordTarget target, RecordSink::Say say)
        : target_(std::move(target)), say_(std::move(say)), spool_(Spool::PathFor(target_)) {}
    // Ends the worker if nobody called finish; destroying a std::thread that is still joinable
    // would terminate the program.
    ~DatabaseShipper() { finish(); }

    // Connects once and checks the database takes a record (so that a bad
    // name, user, password or right stops the run before anything is sent),
    // then starts shipping what waits already. A server that cannot be
    // reached now, but that this station wrote to before, is waited for:
    // the records go to the spool meanwhile.
    bool open(QString& error) {
        bool reached = false;
        {
            // This connection serves the check alone and goes with the block; the worker opens its
            // own in ship().
            RecordDatabase db;
            reached = db.ready(target_, create(), error);
            if (reached && !db.canInsert(error)) {
                error = QStringLiteral("%1: the database does not take records (%2)").arg(target_.name(), error);
                return false;
            }
            // An unreached database is tolerated when both hold: it is unreachable rather than
            // refusing, and the spool is known. Otherwise error keeps the text from ready().
            if (!reached && !(db.unreachable() && spool_.known())) return false;
        }
        if (!reached) {
            say_(QStringLiteral("--record %1: the database cannot be reached now (%2); this station wrote to it "
                                "before: the lanes go on, the records wait in the spool %3 until it is back")
                     .arg(target_.name(), error, spool_.path()));
            // Kept for finish(), which quotes the last error beside the count of waiting records.
            lastError_ = error;
        } else if (!spool_.markTarget(target_.canonical(), error)) {
            error = QStringLiteral("%1: %2").arg(target_.name(), error);
            return false;
        }
        Spool::Contents waiting;
        if (!spool_.read(waiting, error)) {
            error = QStringLiteral("%1: %2").arg(target_.name(), error);
            return false;
        }
        if (!waiting.note.isEmpty()) say_(QStringLiteral("--record %1: %2").arg(target_.name(), waiting.note));
        // The worker does not run yet, so the queue needs no lock here. Records left from earlier
        // runs come before the ones keep() adds.
        queue_.assign(std::make_move_iterator(waiting.records.begin()), std::make_move_iterator(waiting.records.end()));
        // Starting as down spares a second outage message, since open() has given one, and lets
        // the worker announce the recovery.
        down_ = !reached;
        // Started last, because the worker reads the queue, down_ and lastError_ that the lines
        // above set.
        worker_ = std::thread([this] { ship(); });
        return true;
    }

    bool keep(const UnitRecord& record, const QJsonObject& object, QString& error) {
        // The spool comes before the queue, so the worker cannot ship a record that is not
        // spooled. If the append fails, the record is not queued either.
        if (!spool_.append(object, error)) {
            error = QStringLiteral("%1: %2").arg(target_.name(), error);
            say_(QStringLiteral("--record ") + error);
            return false;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(record);
        }
        wake_.notify_one();
        return true;
    }

    // Returns how many records still wait. A later call finds finished_ set and just gives the
    // queue's size.
    int finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return static_cast<int>(queue_.size());
            finished_ = true;
            // Set under the mutex, so the worker cannot test its wait condition, miss the change
            // and then sleep through the notify.
            stopping_ = true;
        }
        wake_.notify_one();
        // After the join this thread alone uses queue_, shipped_ and lastError_, so the rest reads
        // them without the lock. There is no thread to join if open() failed early.
        if (worker_.joinable()) worker_.join();
        QString error;
        // Shipped records leave the spool here and not batch by batch. A run that ends before this
        // point leaves them in it, and the next open() queues them again.
        if (!spool_.remove(shipped_, error)) say_(QStringLiteral("--record %1: %2").arg(target_.name(), error));
        const int waiting = static_cast<int>(queue_.size());
        if (waiting > 0)
            say_(QStringLiteral("--record %1: %2 record(s) wait in the spool %3 (%4); qm9cli records sync %1 "
                                "ships them")
                     .arg(target_.name())
                     .arg(waiting)
                     .arg(spool_.path(), lastError_));
        return waiting;
    }

    // Takes no lock, so call it after finish(). It counts distinct record ids.
    int shipped() const { return static_cast<int>(shipped_.size()); }

private:
    bool create() const { return target_.kind == RecordTarget::Kind::Sqlite; }

    void ship() {
        constexpr size_t kBatch = 500;
        RecordDatabase db;
        // Whether the outage has been told already; messages come when this changes, not on each
        // failed try.
        bool down = down_;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // A stop does not end the loop while records are queued: the break below needs an
            // empty queue, so the rest is shipped first.
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;
            // A copy, because keep() may push to the deque while the lock is open. With 1200
            // records queued the batches are 500, 500 and 200.
            const std::vector<UnitRecord> batch(queue_.begin(),
                                                queue_.begin() + static_cast<std::ptrdiff_t>(std::min(kBatch, queue_.size())));
            // The database may be slow; without the lock held, keep() goes on queueing meanwhile.
            lock.unlock();
            QString error;
            // An open connection is used again for the next batch. After a failure it is closed
            // below, so the next try goes through ready() again.
            const bool sent = (db.isOpen() || db.ready(target_, create(), error)) && db.insert(batch, error);
            lock.lock();
            if (sent) {
                for (const UnitRecord& r : batch) shipped_.insert(r.id);
                // The batch is still at the front: keep() adds at the back and this thread alone
                // erases. A failed batch skips this and stays queued for the next try.
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
                if (down) say_(QStringLiteral("--record %1: the database takes records again").arg(target_.name()));
                down = false;
                continue;
            }
            db.close();
            lastError_ = error;
            if (!down)
                say_(QStringLiteral("--record %1: the database did not take a record (%2); the lanes go on, the "
                                    "records wait in the spool")
                         .arg(target_.name(), error));
            down = true;
            // Once more at the end of the run; until then every few seconds.
            if (stopping_) break;
            // New records do not end this wait, as its condition looks at stopping_ alone. A
            // database that is down is thus tried every three seconds and not once per record.
            wake_.wait_for(lock, std::chrono::seconds(3), [&] { return stopping_; });
        }
    }

    // Declared before spool_ on purpose: members are initialised in this order and the spool's
    // path is made from the target.
    const RecordTarget target_;
    const RecordSink::Say say_;
    Spool spool_;
    std::thread worker_;
    // Guards queue_, stopping_, finished_ and lastError_ while the worker runs.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<UnitRecord> queue_;
    QSet<QString> shipped_;  // only the worker writes it, until it ends
    QString lastError_;
    bool stopping_ = false;
    bool finished_ = false;
    bool down_ = false;  // unreachable when the run began
};

// One run id for the sink's whole life; keep() gives it to records that bring none.
RecordSink::RecordSink(Say say) : say_(std::move(say)), runId_(NewRecordId()) {}

RecordSink::~RecordSink() { finish(); }

namespace {

// What a target is, whatever its spelling: a file (JSON Lines or SQLite)
// by its device and inode, or by its canonical path while it does not
// exist; a PostgreSQL database by its server and name.
QString TargetIdentity(const RecordTarget& target) {
    if (target.kind == RecordTarget::Kind::Postgres)
        return QStringLiteral("postgresql://%1:%2/%3").arg(target.host.toLower()).arg(target.port).arg(target.database);
    QFileInfo info(target.path);
    // A link to a file not made yet names that file.
    for (int hops = 0; hops < 8 && info.isSymLink() && !info.exists(); ++hops) info = QFileInfo(info.symLinkTarget());
#ifdef Q_OS_UNIX
    struct stat st {};
    // stat() follows links, so a hard or symbolic link to a file gets the same identity as the
    // file.
    if (::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0)
        return QStringLiteral("file:%1:%2").arg(st.st_dev).arg(st.st_ino);
#endif
    if (info.exists()) return QStringLiteral("file:") + info.canonicalFilePath();
    // For a file not made yet the folder is resolved and the name added, so two spellings of the
    // folder still match. A missing folder leaves the plain absolute path.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QStringLiteral("file:") + (folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName());
}

}  // namespace

bool RecordSink::open(const QStringList& targets, QString& error) {
    // Every name is read, and no target named twice, before any is opened.
    std::vector<RecordTarget> parsed;
    QHash<QString, QString> seen;  // identity, the name first given
    for (const QString& text : targets) {
        const std::optional<RecordTarget> target = ParseRecordTarget(text, error);
        if (!target) {
            error = QStringLiteral("--record: ") + error;
            return false;
        }
        const QString identity = TargetIdentity(*target);
        if (const auto at = seen.constFind(identity); at != seen.cend()) {
            error = QStringLiteral("--record %1 and --record %2 are one target: give it once").arg(*at, target->name());
            return false;
        }
        seen.insert(identity, target->name());
        parsed.push_back(*target);
    }
    for (const RecordTarget& target : parsed) {
        bool opened = false;
        if (!target.isDatabase()) {
            auto file = std::make_unique<RecordFile>();
            opened = file->open(target.path, error);
            if (opened) {
                if (const QString note = file->takeNote(); !note.isEmpty()) say_(note);
                files_.push_back(std::move(file));
            }
        } else {
            auto shipper = std::make_unique<DatabaseShipper>(target, say_);
            opened = shipper->open(error);
            if (!opened) error = QStringLiteral("--record ") + error;
            if (opened) shippers_.push_back(std::move(shipper));
        }
        if (!opened) {
            // All or nothing: one failure drops the targets opened before it. Dropping a shipper
            // runs its finish(), which stops its thread.
            shippers_.clear();
            files_.clear();
            return false;
        }
    }
    return true;
}

bool RecordSink::empty() const { return files_.empty() && shippers_.empty(); }

// True when every target took the record. The caller's record is changed: blank run, station and
// slot are filled before the JSON object is built.
bool RecordSink::keep(UnitRecord& r) {
    if (r.runId.isEmpty()) r.runId = runId_;
    if (r.station.isEmpty()) r.station = r.host;
    if (r.slot.isEmpty()) r.slot = LaneLabel(r.port);
    FillWrittenPart(r);
    const QJsonObject object = RecordObject(r);
    bool kept = true;
    QStringList errors;
    for (auto& file : files_) {
        const bool appended = file->append(object);
        if (const QString note = file->takeNote(); !note.isEmpty()) say_(note);
        if (!appended) errors << file->path() + QStringLiteral(": ") + file->error();
        // The append has run before this &&, so an earlier failure does not keep the record from
        // the remaining targets.
        kept = appended && kept;
    }
    for (auto& shipper : shippers_) {
        QString error;
        const bool spooled = shipper->keep(r, object, error);
        if (!spooled) errors << error;
        kept = spooled && kept;
    }
    if (!errors.isEmpty()) {
        const std::lock_guard<std::mutex> lock(errorMutex_);
        // A later success does not clear this text; it is the last failure, not the current state.
        lastError_ = errors.join(QStringLiteral("; "));
    }
    return kept;
}

QString RecordSink::lastError() const {
    const std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

int RecordSink::finish() {
    int waiting = 0;
    for (auto& shipper : shippers_) waiting += shipper->finish();
    return waiting;
}

int RecordSink::shipped() const {
    int count = 0;
    for (const auto& shipper : shippers_) count += shipper->shipped();
    return count;
}

// Opening a target queues what its spool holds, so open and finish together do the whole sync.
// Returns -1 on an error, else the number still waiting.
int SyncSpool(const QString& text, const RecordSink::Say& say, QString& error) {
    const std::optional<RecordTarget> target = ParseRecordTarget(text, error);
    if (!target) return -1;
    if (!target->isDatabase()) {
        error = QStringLiteral("%1 is a file: a file record has no spool").arg(text);
        return -1;
    }
    RecordSink sink(say);
    if (!sink.open({text}, error)) return -1;
    const int waiting = sink.finish();
    say(QStringLiteral("records sync %1: %2 record(s) shipped, %3 waiting")
            .arg(target->name())
            .arg(sink.shipped())
            .arg(waiting));
    return waiting;
}

}  // namespace qm9::records
