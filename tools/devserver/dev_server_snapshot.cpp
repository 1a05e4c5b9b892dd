// The data folder: the server's state in one JSON file, written atomically after changes and
// read at start, so a restart loses nothing a client relies on.
#include "devserver/dev_server.h"
#include "devserver/snapshot_json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtDebug>

namespace devserver {

namespace {

constexpr int kSnapshotVersion = 1;
constexpr int kSaveDelayMs = 200;  // changes in a burst are written once
constexpr const char* kStateFileName = "devserver-state.json";

}  // namespace

DevServer::DataFolder DevServer::useDataFolder(const QString& folder) {
    dataFolder_.clear();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "devserver: cannot create the data folder" << folder;
        return DataFolder::Unusable;
    }
    dataFolder_ = QDir(folder).absolutePath();
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &DevServer::saveNow, Qt::UniqueConnection);

    const QString path = stateFilePath();
    QFile file(path);
    if (!file.exists()) {
        qInfo().noquote() << "devserver: no saved state in" << dataFolder_ << "- starting from the demo data";
        changed_ = true;
        saveNow();
        return DataFolder::Fresh;
    }
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        const Json saved = Json::parse(file.readAll().toStdString(), nullptr, false);
        file.close();
        if (saved.is_discarded()) {
            error = QStringLiteral("not JSON");
        } else if (restoreSnapshot(saved, &error)) {
            qInfo().noquote() << "devserver: restored the saved state from" << path;
            return DataFolder::Restored;
        }
    }
    // Set aside, not overwritten: whoever damaged it may want it back.
    const QString aside = path + QStringLiteral(".damaged-%1").arg(
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    if (!QFile::rename(path, aside)) {
        qWarning().noquote() << "devserver: the saved state" << path << "is damaged (" + error + ")"
                             << "and cannot be set aside - starting from the demo data, saving nothing";
        dataFolder_.clear();
        return DataFolder::Damaged;
    }
    qWarning().noquote() << "devserver: the saved state" << path << "is damaged (" + error + ");"
                         << "kept as" << aside << "- starting from the demo data";
    changed_ = true;
    saveNow();
    return DataFolder::Damaged;
}

QString DevServer::stateFilePath() const {
    return dataFolder_.isEmpty() ? QString() : QDir(dataFolder_).filePath(QLatin1String(kStateFileName));
}

void DevServer::markChanged() {
    if (dataFolder_.isEmpty()) return;
    changed_ = true;
    if (!saveTimer_.isActive()) saveTimer_.start();
}

bool DevServer::saveNow() {
    saveTimer_.stop();
    if (dataFolder_.isEmpty() || !changed_) return true;
    QSaveFile file(stateFilePath());
    const std::string text = snapshot().dump(1);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit()) {
        qWarning().noquote() << "devserver: cannot write" << stateFilePath() << ":" << file.errorString();
        return false;
    }
    changed_ = false;
    return true;
}

Json DevServer::snapshot() const {
    Json files = Json::array();
    QStringList ids = files_.keys();
    std::sort(ids.begin(), ids.end());
    for (const QString& id : ids) {
        const StoredFile& f = files_[id];
        files.push_back(Json{{"id", snapshot::text(f.id)},
                             {"name", snapshot::text(f.name)},
                             {"mimeType", snapshot::text(f.mimeType)},
                             {"tag", snapshot::text(f.tag)},
                             {"bytes", f.bytes.toBase64().toStdString()}});
    }
    return Json{{"version", kSnapshotVersion},
                {"savedAt", QDateTime::currentMSecsSinceEpoch()},
                {"data", data_->snapshot()},
                {"contacts", contacts_->snapshot()},
                {"companies", companies_->snapshot()},
                {"auth", auth_.snapshot()},
                {"files", files},
                {"nextFileId", nextFileId_.next()},
                {"chatActions", chatActionsSnapshot()},
                {"assistants", assistantsSnapshot()},
                {"shares", sharesSnapshot()},
                {"accounts", accountsSnapshot()},
                {"notices", noticesSnapshot()},
                {"workflows", workflowsSnapshot()},
                {"apps", appsSnapshot()}};
}

bool DevServer::restoreSnapshot(const Json& saved, QString* error) {
    using snapshot::text;
    // Every part is read before any is put in place: a damaged part changes nothing.
    std::vector<std::function<void()>> commits;
    try {
        if (!saved.is_object() || saved.value("version", Json()) != kSnapshotVersion)
            throw std::runtime_error("unknown version");
        commits.push_back(data_->readSnapshot(saved.at("data")));
        commits.push_back(contacts_->readSnapshot(saved.at("contacts")));
        // A state saved before companies were kept goes on with the seeded ones and their people.
        if (saved.contains("companies")) {
            commits.push_back(companies_->readSnapshot(saved.at("companies")));
        } else {
            commits.push_back([this] { companies_->seedUsers(*data_); });
        }
        commits.push_back(auth_.readSnapshot(saved.at("auth")));
        QHash<QString, StoredFile> files;
        for (const Json& f : saved.at("files")) {
            const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(f.at("bytes").get<std::string>()),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) throw std::runtime_error("a file's bytes are not Base64");
            StoredFile file{text(f, "id"), text(f, "name"), text(f, "mimeType"), text(f, "tag"), *decoded};
            files.insert(file.id, file);
        }
        const qint64 nextFileId = saved.at("nextFileId").get<qint64>();
        commits.push_back([this, files, nextFileId] {
            files_ = files;
            nextFileId_.restore(nextFileId);
        });
        commits.push_back(readChatActionsSnapshot(saved.at("chatActions")));
        commits.push_back(readAssistantsSnapshot(saved.at("assistants")));
        // A state saved before share links were kept starts without links.
        if (saved.contains("shares")) commits.push_back(readSharesSnapshot(saved.at("shares")));
        // A state saved before accounts were kept starts with seeded accounts.
        if (saved.contains("accounts")) commits.push_back(readAccountsSnapshot(saved.at("accounts")));
        // A state saved before notices were kept starts with the seeded notices and favourites.
        if (saved.contains("notices")) commits.push_back(readNoticesSnapshot(saved.at("notices")));
        // A state saved before approvals were kept starts with the seeded templates.
        if (saved.contains("workflows")) commits.push_back(readWorkflowsSnapshot(saved.at("workflows")));
        // A state saved before the apps were kept starts with the seeded catalog.
        if (saved.contains("apps")) commits.push_back(readAppsSnapshot(saved.at("apps")));
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
    for (const auto& commit : commits) commit();
    return true;
}

}  // namespace devserver
