#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

class Connection;

struct NodeSummary
{
    qint64 id = 0;
    QString name;
};

struct NodeDetails
{
    QString name;
    std::optional<QString> description;
};

struct NodeNote
{
    qint64 id = 0;
    std::optional<QString> note_text;
};

struct NodeDeviation
{
    qint64 id = 0;
    QString deviation_text;
    std::optional<qint64> display_order;
};

struct DrawingSummary
{
    qint64 id = 0;
    QString drawing_number;
    std::optional<QString> revision;
    std::optional<QString> title;
};

struct ListDeviation
{
    qint64 id = 0;
    QString deviation_text;
    std::optional<qint64> display_order;
};

struct DeviationListWithDeviations
{
    qint64 list_id = 0;
    QString name;
    std::optional<QString> review_type;
    QList<ListDeviation> deviations;
};

// Digit runs compare as whole numbers, other runs case-insensitively: node 1, Node 2, Node 10.
bool natural_less(const QString& a, const QString& b);

// Nodes, in natural order of their names (equal names keep id order).
QList<NodeSummary> get_nodes(const Connection& project);
std::optional<qint64> insert_node(const Connection& project, const QString& name, const QString& description);
std::optional<NodeDetails> get_node_details(const Connection& project, qint64 node_id);
bool update_node(const Connection& project, qint64 node_id, const QString& name, const QString& description);
bool delete_node(const Connection& project, qint64 node_id);

QList<NodeNote> get_node_notes(const Connection& project, qint64 node_id);
std::optional<qint64> insert_node_note(const Connection& project, qint64 node_id, const QString& text);
bool update_node_note(const Connection& project, qint64 note_id, const QString& text);
bool delete_node_note(const Connection& project, qint64 note_id);

QList<NodeDeviation> get_node_deviations(const Connection& project, qint64 node_id);
// Without an order the deviation goes after the node's last one.
std::optional<qint64> insert_node_deviation(const Connection& project, qint64 node_id, const QString& text,
                                            std::optional<qint64> display_order = std::nullopt);
bool update_node_deviation(const Connection& project, qint64 deviation_id, const QString& text);
bool delete_node_deviation(const Connection& project, qint64 deviation_id);
bool clear_node_deviations(const Connection& project, qint64 node_id);
// Swaps the display orders of two deviations in one commit; missing rows change nothing.
bool swap_node_deviation_order(const Connection& project, qint64 a, qint64 b);
// Appends texts after the node's last deviation, in order, in one commit; gives how many were added,
// or null when nothing was (the copy is rolled back whole).
std::optional<int> append_node_deviations(const Connection& project, qint64 node_id, const QStringList& texts);

QList<qint64> get_selected_node_drawings(const Connection& project, qint64 node_id);
bool insert_node_drawing(const Connection& project, qint64 node_id, qint64 drawing_id);
bool delete_node_drawing(const Connection& project, qint64 node_id, qint64 drawing_id);
QList<DrawingSummary> get_drawings_for_nodes(const Connection& project);

// Every deviation list of the main database, by name, with its deviations in order.
QList<DeviationListWithDeviations> get_deviation_lists_with_deviations(const Connection& main);

} // namespace tolvane
