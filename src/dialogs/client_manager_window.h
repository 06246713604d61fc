#pragma once

#include "core/connection.h"
#include "core/db_operations/libraries.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace tolvane {

class BlankRowTable;

// Setup > Clients: the client library of the main database, edited in place, with logos. Non-modal; several
// may be open, and each reloads when another stores a change, so that saving a row never writes back details
// another window has just changed.
class ClientManagerWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientManagerWindow)

public:
    enum Column { ID = 0, SHORT_NAME, FULL_NAME, ADDRESS, CONTACT_PERSON, EMAIL, PHONE, LOGO };
    static constexpr int LOGO_ICON_SIZE = 64;

    // Shows a decoded logo; the default is the modal "Client Logo" dialog.
    using LogoViewer = std::function<void(QWidget* parent, const QImage& logo)>;

    ClientManagerWindow(const Connection& main_connection, QWidget* parent = nullptr);
    ~ClientManagerWindow() override;

    // Rereads every client and shows those matching the search text.
    void load_clients();
    void filter_clients(const QString& text);
    void upload_logo(int row);
    void view_logo(int row);
    void remove_logo(int row);
    // Asks, then deletes the client in `row`.
    void delete_client_at(int row);

    QTableWidget* table() const { return table_; }
    QLineEdit* search_field() const { return search_; }
    void set_logo_viewer(LogoViewer viewer) { logo_viewer_ = std::move(viewer); }

signals:
    void clients_updated();

protected:
    // Closing stores a cell still being edited, as leaving the cell would.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _populate(const QList<LibraryClient>& shown);
    void _on_item_changed(QTableWidgetItem* item);
    void _on_cell_double_clicked(int row, int column);
    void _show_context_menu(const QPoint& position);
    void _stored();
    void _library_changed_elsewhere();
    const LibraryClient* _client(qint64 id) const;
    void _fail(const char* function, const QString& message);

    Connection connection_;
    QList<LibraryClient> clients_;
    QLineEdit* search_ = nullptr;
    QTableWidget* table_ = nullptr;
    BlankRowTable* rows_ = nullptr;
    LogoViewer logo_viewer_;
    // Another window stored a change while a cell of this one was being edited.
    bool stale_ = false;
};

} // namespace tolvane
