#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "shell/shell.h"
#include "state/app_state.h"
#include "tv/channel_list_model.h"
#include "tv/group_list_model.h"
#include "vesko/app_export.h"

class QQmlComponent;

namespace vesko {

using namespace Qt::StringLiterals;

// The TV page's logic: which group is selected (first from the setting "last_group"), what the
// right-hand area shows, the position kept in each group's grid, and opening the player on a
// group's list — from a card, or at start to resume the last channel.
class VESKO_APP_EXPORT TvController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesko::AppState *state READ state WRITE setState NOTIFY wiringChanged REQUIRED)
    Q_PROPERTY(vesko::Shell *shell READ shell WRITE setShell NOTIFY wiringChanged REQUIRED)
    // The player page, pushed with the properties groupKey and index.
    Q_PROPERTY(QUrl playerPage READ playerPage WRITE setPlayerPage NOTIFY playerPageChanged)
    Q_PROPERTY(vesko::GroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(vesko::ChannelListModel *channels READ channels CONSTANT)
    // The selected group key; empty until the state is ready.
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    // The row of the selected group in `groups`, -1 while it is not shown.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    // The centred text of an empty group, translated.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY contentChanged)
    // The no-channels panel: its text (translated) and the one action it offers.
    Q_PROPERTY(QString panelText READ panelText NOTIFY panelChanged)
    Q_PROPERTY(PanelAction panelAction READ panelAction NOTIFY panelChanged)
public:
    enum class Content { Grid, Empty, NoChannels };
    Q_ENUM(Content)
    enum class PanelAction { None, EnableTest, UpdateNow };
    Q_ENUM(PanelAction)
    // Whether opening a channel remembers its group as "last_group".
    enum class GroupMemory { Store, Keep };

    // The list and position the player opens on.
    struct Target {
        QString groupKey;
        int index = -1;
        bool operator==(const Target &) const = default;
    };

    static const QString &defaultPlayerPage();

    // For QML: the wiring comes through the required properties.
    explicit TvController(QObject *parent = nullptr);
    TvController(AppState *state, Shell *shell, QObject *parent = nullptr);
    ~TvController() override;

    AppState *state() const { return m_state; }
    void setState(AppState *state);
    Shell *shell() const { return m_shell; }
    void setShell(Shell *shell);
    QUrl playerPage() const { return m_playerPage; }
    void setPlayerPage(const QUrl &url);
    GroupListModel *groups() const { return m_groups; }
    ChannelListModel *channels() const { return m_channels; }

    QString selected() const { return m_selected; }
    int selectedRow() const { return m_selectedRow; }
    Content content() const;
    QString emptyText() const;
    QString panelText() const;
    PanelAction panelAction() const;

    // The group a new page starts with: "last_group" when it is one of the three special groups
    // or some channel has it, otherwise "Популярные".
    QString initial() const;
    // The number of channels of a group key.
    Q_INVOKABLE int count(const QString &key) const;
    // Makes a group the selected one and stores it as "last_group"; the grid then returns to
    // the position the person left in that group (the top on a first visit). Selecting the
    // selected group again changes nothing, so its grid does not move.
    Q_INVOKABLE void select(const QString &key);
    // The grid's current index in the selected group changed.
    Q_INVOKABLE void remember(int index);
    // Where the grid of a group starts: the channel last current there if it still is in the
    // list, else the same row (clamped), else 0.
    int position(const QString &key) const;

    // Opens the player on the group's list at `index`; with GroupMemory::Store the group becomes
    // "last_group" first. False when no page could be pushed.
    bool openChannel(const QString &groupKey, int index, GroupMemory memory = GroupMemory::Store);
    // OK on a card of the selected group.
    Q_INVOKABLE bool open(int index);
    // Where the last channel reopens at start: in "last_group" when that group holds it, else in
    // its own group; nothing when the channel is unknown.
    static std::optional<Target> resumeTarget(const AppState &state, const QString &channel);
    // Reopens the last channel (the home screen decided that it is time).
    Q_INVOKABLE bool resume(const QString &channel);

    // The no-channels panel's buttons.
    Q_INVOKABLE void enableTest();
    Q_INVOKABLE void updateNow();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void wiringChanged();
    void playerPageChanged();
    void selectedChanged();
    void selectedRowChanged();
    void contentChanged();
    void panelChanged();
    // A group was entered, or its list replaced: its grid shows `index` as current, scrolled to
    // the top for index 0.
    void entered(int index);

private:
    struct Position {
        int row = 0;
        QString name;
    };
    void start();
    void ensureSelected();
    void updateSelectedRow();

    QPointer<AppState> m_state;
    QPointer<Shell> m_shell;
    QUrl m_playerPage;
    QPointer<QQmlComponent> m_playerComponent;
    GroupListModel *m_groups;
    ChannelListModel *m_channels;
    QString m_selected;
    int m_selectedRow = -1;
    QHash<QString, Position> m_positions;
    bool m_selecting = false; // select() is replacing the list
    bool m_entering = false;  // the grid's index moves with a replaced list
    bool m_started = false;
};

} // namespace vesko
