# Precompiled headers (TARVEX_PRECOMPILED_HEADERS, off by default): the Qt and standard
# headers a unit of a group parses anyway. The window's header alone brings a widget unit
# most of them, and parsing them was two thirds of its compile. Only <...> names go into
# a list: CMake writes them into the generated header as written, so no absolute path of
# this clone reaches the compiler cache's key.
# They take a third off a cold build's compiles but make a warm one slower: GCC writes
# a different file (136-202 MB) each time, so a clone hits only by taking the header
# from the compiler cache, about 4-10 CPU-seconds each for the four, on the way to every
# unit that uses them.

set(TARVEX_PCH_CORE
  <algorithm> <atomic> <chrono> <cmath> <deque> <functional> <map> <memory> <mutex>
  <optional> <set> <thread> <vector>
  <QByteArray> <QElapsedTimer> <QHash> <QJsonArray> <QJsonObject> <QList> <QMap>
  <QObject> <QPointer> <QSet> <QSettings> <QString> <QStringList> <QTimer> <QUrl>
  <QVariantList> <QVariantMap>)

# What the window's header brings every widget unit.
set(TARVEX_PCH_UI ${TARVEX_PCH_CORE} <future>
  <QAbstractButton> <QAbstractListModel> <QAudioDevice> <QAudioFormat> <QColor>
  <QComboBox> <QDialog> <QIcon> <QImage> <QLabel> <QMainWindow> <QMediaPlayer>
  <QMessageBox> <QPixmap> <QPushButton> <QStandardItemModel> <QTableView>
  <QToolButton> <QWidget>)

set(TARVEX_PCH_TEST <QSignalSpy> <QTemporaryDir> <QTest>)

# tarvex_precompile(target CORE|UI [TEST]): gives target its own precompiled header.
function(tarvex_precompile target set)
  if(NOT TARVEX_PRECOMPILED_HEADERS)
    return()
  endif()
  set(headers ${TARVEX_PCH_${set}})
  if(ARGN STREQUAL "TEST")
    list(APPEND headers ${TARVEX_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# tarvex_precompile_reuse(target from): target compiles with from's precompiled header;
# both must have the same flags and definitions (a test and its support library do).
function(tarvex_precompile_reuse target from)
  if(TARVEX_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
