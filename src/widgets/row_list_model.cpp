#include "widgets/row_list_model.h"

RowListModel::RowListModel(QString key, QStringList ownRoles, QObject* parent)
    : QAbstractListModel(parent)
    , _key(std::move(key))
    , _ownRoles(std::move(ownRoles))
{
}

int RowListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariantMap RowListModel::_rest(const QVariantMap& row) const
{
    QVariantMap rest = row;
    for (const QString& own : _ownRoles)
        rest.remove(own);
    return rest;
}

QVariant RowListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const QVariantMap& row = _rows.at(index.row());
    if (role == kModelDataRole)
        return _rest(row);
    const int own = role - kModelDataRole - 1;
    if (own >= 0 && own < _ownRoles.size())
        return row.value(_ownRoles.at(own));
    return {};
}

QHash<int, QByteArray> RowListModel::roleNames() const
{
    QHash<int, QByteArray> names{{kModelDataRole, "modelData"}};
    for (int i = 0; i < _ownRoles.size(); ++i)
        names.insert(kModelDataRole + 1 + i, _ownRoles.at(i).toUtf8());
    return names;
}

void RowListModel::setRows(const QList<QVariantMap>& rows)
{
    bool sameKeys = rows.size() == _rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows.at(i).value(_key) == _rows.at(i).value(_key);
    if (!sameKeys) {
        const bool countChanges = rows.size() != _rows.size();
        beginResetModel();
        _rows = rows;
        ++_resets;
        endResetModel();
        if (countChanges)
            emit countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QList<int> changed;
        if (_rest(rows.at(i)) != _rest(_rows.at(i)))
            changed.append(kModelDataRole);
        for (int r = 0; r < _ownRoles.size(); ++r) {
            if (rows.at(i).value(_ownRoles.at(r)) != _rows.at(i).value(_ownRoles.at(r)))
                changed.append(kModelDataRole + 1 + r);
        }
        if (changed.isEmpty())
            continue;
        _rows[i] = rows.at(i);
        const QModelIndex at = index(int(i));
        emit dataChanged(at, at, changed);
    }
}
