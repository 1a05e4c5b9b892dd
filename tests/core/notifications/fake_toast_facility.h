/*
 * Setup, show and close finish at once and note their arguments, flags make setup or show throw,
 * and click and closeByUser emit the signals that a user's action would cause.
 */
#pragma once

#include "core/errors/app_errors.h"
#include "core/notifications/desktop_toast_facility.h"

#include <QList>
#include <QStringList>

#include <optional>

// Toasts that are only recorded; set-up and showing can be made to fail.
class FakeToastFacility : public DesktopToastFacility {
public:
    struct Shown {
        QString id, title, body;
    };
    QList<Shown> shown;
    QStringList closedIds;
    std::optional<DesktopToastSetup> setupWith;
    bool setupAnswer = true;
    bool setupThrows = false;
    bool showThrows = false;

    QCoro::Task<bool> setup(DesktopToastSetup setup) override {
        // Recorded before the throw, so a test can see the arguments of a failed setup too.
        setupWith = setup;
        if (setupThrows) throw AppError(QStringLiteral("no session bus"));
        co_return setupAnswer;
    }
    QCoro::Task<void> show(QString id, QString title, QString body) override {
        if (showThrows) throw AppError(QStringLiteral("show failed"));
        shown.append({id, title, body});
        co_return;
    }
    QCoro::Task<void> close(QString id) override {
        closedIds << id;
        co_return;
    }
    // Emits for any id, even one never shown or already gone.
    void click(const QString& id) { Q_EMIT clicked(id); }
    void closeByUser(const QString& id) { Q_EMIT closed(id, 2); }
};
