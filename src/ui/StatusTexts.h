#pragma once

// The status line's texts, in the order in which each side sets them.

// The steps of a send.
inline constexpr char kStatusConnecting[] = "Подключение ...";
inline constexpr char kStatusConnected[] = "Подключение выполнено, передача названия.";
inline constexpr char kStatusSendingFile[] = "Передача файла, подождите.";
inline constexpr char kStatusFileSent[] = "Передача файла выполнена.";
inline constexpr char kStatusDisconnected[] = "Клиент отсоединен.";

// The steps of a receive, and its end on failure.
inline constexpr char kStatusClientConnected[] = "Подключился клиент.";
inline constexpr char kStatusNameReceived[] = "Получено имя файла.";
inline constexpr char kStatusFileCreated[] = "Создан пустой файл.";
inline constexpr char kStatusSizeReceived[] = "Получен размер файла.";
inline constexpr char kStatusReceiving[] = "Прием файла, подождите.";
inline constexpr char kStatusReceived[] = "Прием окончен.";
inline constexpr char kStatusReceiveBroken[] = "Прием прерван.";
