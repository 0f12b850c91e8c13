// The engine as a stand-alone program.
extern "C" int qov_main(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    return qov_main(argc, argv);
}
