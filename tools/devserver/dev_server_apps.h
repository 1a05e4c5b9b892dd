#pragma once

// The state of the company apps (dev_server_apps.cpp, dev_server_apps_views.cpp).

#include "devserver/dev_server.h"
#include "devserver/id_sequence.h"

#include <QHash>
#include <QSet>

namespace devserver {

// The code that binds a user to the customer-records app's own system.
inline constexpr const char* kCrmAuthorizationCode = "CRM-2024";

struct DevServer::Apps {
    struct Installation {
        QString id;
        QString companyId;
        QString pluginId;
        QString name;
        QString botUserId;
        bool enabled = false;
    };
    struct Session {
        QString id;
        QString title;
        qint64 updatedMs = 0;
    };
    struct Customer {
        QString id;
        QString installationId;
        QString name;
        QString level;  // A, B, C
        QString phone;
        QString note;
        QString amount;
        QString nextVisit;
        bool starred = false;
        bool archived = false;
    };

    QHash<QString, QHash<QString, QString>> relations;  // company -> plugin -> relation, set by calls
    QSet<QString> bound;                                // user "/" installation
    QHash<QString, QList<Session>> sessions;            // user "/" installation, oldest first
    QList<Customer> customers;
    QSet<QString> seeded;                               // installations whose customers were seeded
    IdSequence nextId{60001};

    QString relation(const QString& companyId, const QString& pluginId) const;
    std::optional<Installation> installation(const QString& installationId) const;
    Json installedJson(const QString& companyId) const;
    bool isBound(const QString& userId, const QString& installationId) const {
        return bound.contains(userId + QLatin1Char('/') + installationId);
    }
    // Only the customer-records app binds an account of its own.
    static bool needsBinding(const Installation& installation) { return installation.pluginId == u"crm"; }
};

}  // namespace devserver
