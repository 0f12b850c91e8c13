// A client of the engine for tests that need a process of their own: the
// locale, the environment and the terminal belong to the process.
//   engine_client_probe locale NAME   set LC_NUMERIC to NAME ("-": leave it), create a player
//   engine_client_probe leak          create, leave one returned text unfreed, terminate
//   engine_client_probe terminal      create with the terminal on, initialise, terminate
#include <locale.h>
#include <stdio.h>
#include <string.h>

#include "qov/client.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    if (strcmp(argv[1], "locale") == 0 && argc > 2) {
        if (strcmp(argv[2], "-") != 0 && !setlocale(LC_NUMERIC, argv[2]))
            return 3;
        qov_handle *h = qov_create();
        printf("%s\n", h ? "handle" : "none");
        qov_terminate_destroy(h);
        return 0;
    }
    qov_handle *h = qov_create();
    if (!h)
        return 4;
    if (strcmp(argv[1], "leak") == 0) {
        qov_initialize(h);
        char *text = qov_get_property_string(h, "idle");
        printf("%s\n", text ? "text" : "none");
    } else if (strcmp(argv[1], "terminal") == 0) {
        qov_set_option_string(h, "terminal", "yes");
        qov_initialize(h);
    }
    qov_terminate_destroy(h);
    return 0;
}
