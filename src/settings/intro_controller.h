#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/dialogs.h"
#include "state/app_state.h"
#include "vesko/app_export.h"

namespace vesko {

// Opens the full terms page on top of the current page.
VESKO_APP_EXPORT void showTerms(Dialogs *dialogs);

// The intro's and the terms page's texts and the intro's completion. The texts are the vendor's
// (Ukrainian) and are shown as they are.
class VESKO_APP_EXPORT IntroController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Dialogs *dialogs READ dialogs WRITE setDialogs NOTIFY wiringChanged)
    // The user accepted older terms and is asked again: one button, another title.
    Q_PROPERTY(bool reask READ reask NOTIFY textsChanged)
    Q_PROPERTY(QString introTitle READ introTitle NOTIFY textsChanged)
    Q_PROPERTY(QStringList introParas READ introParas NOTIFY textsChanged)
    Q_PROPERTY(QString termsTitle READ termsTitle NOTIFY textsChanged)
    Q_PROPERTY(QStringList termsParas READ termsParas NOTIFY textsChanged)
    Q_PROPERTY(QString termsUrl READ termsUrl NOTIFY textsChanged)
public:
    explicit IntroController(QObject *parent = nullptr);
    IntroController(AppState *state, Dialogs *dialogs, QObject *parent = nullptr);

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Dialogs *dialogs() const { return m_dialogs; }
    void setDialogs(Dialogs *dialogs);

    bool reask() const;
    QString introTitle() const;
    QStringList introParas() const;
    QString termsTitle() const;
    QStringList termsParas() const;
    QString termsUrl() const;

    enum class Playlist { Without, WithTest };
    // Accepts the terms, switches the test playlist on when chosen, then reports `finished`.
    void finish(Playlist playlist);
    Q_INVOKABLE void finishWithTest() { finish(Playlist::WithTest); }
    Q_INVOKABLE void finishWithout() { finish(Playlist::Without); }
    Q_INVOKABLE void openTerms() { showTerms(m_dialogs); }
    // The terms page asks for the vendor's newest text each time it opens.
    Q_INVOKABLE void refresh();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void textsChanged();
    void finished();

private:
    void start();

    QPointer<AppState> m_state;
    QPointer<Dialogs> m_dialogs;
    bool m_started = false;
};

} // namespace vesko
