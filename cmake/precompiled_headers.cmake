# Precompiled headers: the Qt and standard headers most units include. A ui unit spends
# most of its compile time in Qt's headers, so each is parsed once per target group
# instead of once per unit. Only <...> names go into a list: CMake writes them into the
# generated header as written, so no absolute path of this clone reaches the compiler
# cache's key.
option(TARVEX_PRECOMPILED_HEADERS "Precompile the common Qt and standard headers" ON)

set(TARVEX_PCH_CORE
  <algorithm> <atomic> <chrono> <cmath> <functional> <memory> <mutex> <optional>
  <utility> <vector>
  <QByteArray> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QLoggingCategory>
  <QMutex> <QObject> <QPointer> <QSet> <QSettings> <QString> <QStringList> <QThread>
  <QTimer> <QUrl> <QVariant> <QVariantList> <QVariantMap>)

set(TARVEX_PCH_UI ${TARVEX_PCH_CORE}
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QFrame> <QHBoxLayout> <QHeaderView>
  <QIcon> <QImage> <QLabel> <QLineEdit> <QListView> <QMainWindow> <QMediaPlayer> <QMenu>
  <QPainter> <QPainterPath> <QPixmap> <QPushButton> <QRegularExpression> <QScreen>
  <QScrollArea> <QSignalBlocker> <QSlider> <QStackedWidget> <QStatusBar> <QStyle>
  <QTabWidget> <QTableView> <QToolButton> <QVBoxLayout> <QWidget>)

set(TARVEX_PCH_TEST <QtTest> <QSignalSpy> <QTemporaryDir>)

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
# both must have the same flags and definitions (tests of one group do).
function(tarvex_precompile_reuse target from)
  if(TARVEX_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
