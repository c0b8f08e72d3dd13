#pragma once

// The status line's texts, in the order in which each side sets them.

// The steps of a send.
inline constexpr char kStatusConnecting[] = "Подключение ...";
inline constexpr char kStatusConnected[] = "Подключение выполнено, передача названия.";
inline constexpr char kStatusSendingFile[] = "Передача файла, подождите.";
inline constexpr char kStatusFileSent[] = "Передача файла выполнена.";
inline constexpr char kStatusDisconnected[] = "Клиент отсоединен.";
// A send given up on with Escape.
inline constexpr char kStatusSendCancelled[] = "Передача прервана.";
// A batch of several files that a failure ended: how many went before it, of how many.
inline constexpr char kStatusBatchFailedTemplate[] = "Передано файлов до ошибки: %1 из %2.";

// The steps of a receive, and its end on failure.
inline constexpr char kStatusClientConnected[] = "Подключился клиент.";
inline constexpr char kStatusNameReceived[] = "Получено имя файла.";
inline constexpr char kStatusFileCreated[] = "Создан пустой файл.";
inline constexpr char kStatusSizeReceived[] = "Получен размер файла.";
inline constexpr char kStatusReceiving[] = "Прием файла, подождите.";
inline constexpr char kStatusReceived[] = "Прием окончен.";
inline constexpr char kStatusReceiveBroken[] = "Прием прерван.";
