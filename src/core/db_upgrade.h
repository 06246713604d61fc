#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tolvane {

class Connection;

struct UpgradeStep
{
    QString from_version;
    QString to_version;
    std::function<void(Connection&)> change;
    QString label() const { return from_version + QStringLiteral(" -> ") + to_version; }
};

const std::vector<UpgradeStep>& UPGRADE_STEPS();
const std::vector<UpgradeStep>& MAIN_UPGRADE_STEPS();

// Run the steps between the recorded version and target; give the labels applied, in order.
// A failing step is rolled back, logged into the database (unit "db_upgrade") and raised; the
// steps before it stay committed.
QStringList upgrade_project_database(Connection& connection, const QString& target);
QStringList upgrade_main_database(Connection& connection, const QString& target);

} // namespace tolvane
