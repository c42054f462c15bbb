#include "records/RecordSink.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <QFileInfo>
#include <QSet>

#include "records/RecordDatabase.h"
#include "records/RecordTarget.h"
#include "records/Spool.h"

namespace qm9::records {

QString LaneLabel(const QString& port) {
    return port.startsWith(QLatin1String("/dev/")) ? port.mid(5) : QFileInfo(port).fileName();
}

// One database target: its spool and the thread that ships the spooled
// records, in batches, each in one transaction.
class DatabaseShipper {
public:
    DatabaseShipper(RecordTarget target, RecordSink::Say say)
        : target_(std::move(target)), say_(std::move(say)), spool_(Spool::PathFor(target_)) {}
    ~DatabaseShipper() { finish(); }

    // Connects once (so that a bad name, user or password stops the run
    // before anything is sent), then starts shipping what waits already.
    bool open(QString& error) {
        {
            RecordDatabase db;
            if (!db.ready(target_, create(), error)) return false;
        }
        Spool::Contents waiting;
        if (!spool_.read(waiting, error)) {
            error = QStringLiteral("%1: %2").arg(target_.name(), error);
            return false;
        }
        if (!waiting.note.isEmpty()) say_(QStringLiteral("--record %1: %2").arg(target_.name(), waiting.note));
        queue_.assign(std::make_move_iterator(waiting.records.begin()), std::make_move_iterator(waiting.records.end()));
        worker_ = std::thread([this] { ship(); });
        return true;
    }

    bool keep(const UnitRecord& record, const QJsonObject& object) {
        QString error;
        if (!spool_.append(object, error)) {
            say_(QStringLiteral("--record %1: %2").arg(target_.name(), error));
            return false;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(record);
        }
        wake_.notify_one();
        return true;
    }

    int finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (finished_) return static_cast<int>(queue_.size());
            finished_ = true;
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
        QString error;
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

    int shipped() const { return static_cast<int>(shipped_.size()); }

private:
    bool create() const { return target_.kind == RecordTarget::Kind::Sqlite; }

    void ship() {
        constexpr size_t kBatch = 500;
        RecordDatabase db;
        bool down = false;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) break;
            const std::vector<UnitRecord> batch(queue_.begin(),
                                                queue_.begin() + static_cast<std::ptrdiff_t>(std::min(kBatch, queue_.size())));
            lock.unlock();
            QString error;
            const bool sent = (db.isOpen() || db.ready(target_, create(), error)) && db.insert(batch, error);
            lock.lock();
            if (sent) {
                for (const UnitRecord& r : batch) shipped_.insert(r.id);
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
            wake_.wait_for(lock, std::chrono::seconds(3), [&] { return stopping_; });
        }
    }

    const RecordTarget target_;
    const RecordSink::Say say_;
    Spool spool_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<UnitRecord> queue_;
    QSet<QString> shipped_;  // only the worker writes it, until it ends
    QString lastError_;
    bool stopping_ = false;
    bool finished_ = false;
};

RecordSink::RecordSink(Say say) : say_(std::move(say)), runId_(NewRecordId()) {}

RecordSink::~RecordSink() { finish(); }

bool RecordSink::open(const QStringList& targets, QString& error) {
    for (const QString& text : targets) {
        const std::optional<RecordTarget> target = ParseRecordTarget(text, error);
        if (!target) error = QStringLiteral("--record: ") + error;
        bool opened = false;
        if (target && !target->isDatabase()) {
            auto file = std::make_unique<RecordFile>();
            opened = file->open(target->path, error);
            if (opened) files_.push_back(std::move(file));
        } else if (target) {
            auto shipper = std::make_unique<DatabaseShipper>(*target, say_);
            opened = shipper->open(error);
            if (!opened) error = QStringLiteral("--record ") + error;
            if (opened) shippers_.push_back(std::move(shipper));
        }
        if (!opened) {
            shippers_.clear();
            files_.clear();
            return false;
        }
    }
    return true;
}

bool RecordSink::empty() const { return files_.empty() && shippers_.empty(); }

bool RecordSink::keep(UnitRecord& r) {
    if (r.runId.isEmpty()) r.runId = runId_;
    if (r.station.isEmpty()) r.station = r.host;
    if (r.slot.isEmpty()) r.slot = LaneLabel(r.port);
    const QJsonObject object = RecordObject(r);
    bool kept = true;
    for (auto& file : files_) kept = file->append(object) && kept;
    for (auto& shipper : shippers_) kept = shipper->keep(r, object) && kept;
    return kept;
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
