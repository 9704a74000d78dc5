/*
 * Builds the About box: an icon, the name and a tagline beside a default OK button that accepts
 * the dialog, above a list holding each given line, passed through latin1, in order.
 */
#include "app/AboutDlg.h"

#include "app/Latin1Text.h"
#include "resources/ResourceIds.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

CAboutDlg::CAboutDlg(const std::vector<std::string>& lines, QWidget* parent) : QDialog(parent)
{
    // The object names are the resource ids as decimal text, so the dialog and its list can be
    // found by those numbers.
    setObjectName(QString::number(ids::IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About Quorvel"));

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    header->addWidget(icon);
    auto* credits = new QVBoxLayout;
    credits->addWidget(new QLabel(QStringLiteral("Quorvel"), this));
    credits->addWidget(new QLabel(QStringLiteral("RTTY broadcast station controller"), this));
    header->addLayout(credits, 1);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // As the default button, Enter closes the box.
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(ok_, 0, Qt::AlignTop);

    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(ids::IDC_ABOUT_LIST));
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (const std::string& line : lines)
        list_->addItem(latin1(line));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(list_, 1);
    resize(420, 360);
}

}  // namespace quorvel
