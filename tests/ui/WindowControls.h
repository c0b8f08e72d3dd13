#pragma once

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The main window's controls, told apart as a person or a screen reader does: the buttons
// by their captions, the edit fields by their accessible names, the displays by the captions
// that describe them, the captions by their text. A control that is not there fails the
// test that asked for it.
QPushButton& TransferButton(QWidget& window);
QPushButton& VersionButton(QWidget& window);
QLineEdit& PeerAddressEdit(QWidget& window);
QLineEdit& ReceiveFolderEdit(QWidget& window);
QLabel& SizeDisplay(QWidget& window);
QLabel& TargetPathDisplay(QWidget& window);
QLabel& StatusLine(QWidget& window);
QLabel& SizeCaption(QWidget& window);
QLabel& PathCaption(QWidget& window);
QLabel& FolderCaption(QWidget& window);
QLabel& StatusCaption(QWidget& window);
