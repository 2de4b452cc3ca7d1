// zeprin: the desktop program.
#include "app/ZEPRIN.h"

int main(int argc, char** argv) {
    zeprin::internal::CZEPRINApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
