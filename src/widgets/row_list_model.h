#pragma once
// A list of rows (one map each) for a view's Repeater, which changes rows in
// place: when the rows keep their keys in the same order, only the roles
// whose values changed are announced, so the delegates stay (a press under
// way on a row survives its server's status changing). Rows that come, go
// or move reset the list.
//
// A delegate sees the row's map as `modelData` (without the keys given a
// role of their own) and each such key as a role of its name, so a nested
// list (a server's projects) is read again only when it changes.

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // `key`: the field that tells rows apart; `ownRoles`: fields that get a
    // role of their own.
    RowListModel(QString key, QStringList ownRoles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRows(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& rows() const { return _rows; }

    // How often the list was reset (rows came, went or moved), for tests.
    int resets() const { return _resets; }

signals:
    void countChanged();

private:
    static constexpr int kModelDataRole = Qt::UserRole + 1;
    QVariantMap _rest(const QVariantMap& row) const;

    QString _key;
    QStringList _ownRoles;
    QList<QVariantMap> _rows;
    int _resets = 0;
};
