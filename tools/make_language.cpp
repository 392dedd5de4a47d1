// Writes the menu's language table "language.txt": UTF-16LE with a
// byte-order mark, comment lines starting with "#", then one line per text
// id 0 to 839, "%03d, English, German, French". Ids without a text of
// their own get the visible placeholder "[%03d]" in all three columns.
//
//   make_language FILE
#include <cstdio>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

struct text {
    int id;
    const char* en;
    const char* de;
    const char* fr;
};

// Texts never hold a comma: the comma separates the columns.
const text texts[] = {
    // main column (page captions)
    {7, "Start", "Start", "Départ"},
    {202, "Keyer", "Keyer", "Incrustation"},
    {104, "Chroma", "Chroma", "Chroma"},
    {513, "PinP", "Bild im Bild", "Image incrustée"},
    {710, "Flex Src", "Flex-Quelle", "Source Flex"},
    {208, "Inputs", "Eingänge", "Entrées"},
    {209, "Outputs", "Ausgänge", "Sorties"},
    {649, "Audio", "Audio", "Audio"},
    {838, "Files", "Dateien", "Fichiers"},
    {151, "Setup", "Einstellungen", "Réglages"},
    // dialogs
    {835, "Confirm", "Bestätigen", "Confirmer"},
    {836, "Yes", "Ja", "Oui"},
    {837, "No", "Nein", "Non"},
    {248, "Cancel", "Abbrechen", "Annuler"},
    {11, "Load", "Laden", "Charger"},
    {12, "Save", "Speichern", "Enregistrer"},
    {772, "Network", "Netzwerk", "Réseau"},
    {773, "Address Mode", "Adressmodus", "Mode d'adresse"},
    {774, "DHCP", "DHCP", "DHCP"},
    {775, "Static", "Statisch", "Statique"},
    {776, "IP Address", "IP-Adresse", "Adresse IP"},
    {777, "Subnet Mask", "Subnetzmaske", "Masque"},
    {747, "Clip Settings", "Clip-Einstellungen", "Réglages du clip"},
    {760, "In", "Ein", "Entrée"},
    {761, "Out", "Aus", "Sortie"},
    {762, "Cue", "Cue", "Repère"},
    // video standards
    {39, "Video Standard", "Videonorm", "Norme vidéo"},
    {540, "1080p60", "1080p60", "1080p60"},
    {541, "1080p59.94", "1080p59.94", "1080p59.94"},
    {542, "1080p50", "1080p50", "1080p50"},
    {543, "1080i60", "1080i60", "1080i60"},
    {544, "1080i59.94", "1080i59.94", "1080i59.94"},
    {545, "1080i50", "1080i50", "1080i50"},
    {546, "1080p30", "1080p30", "1080p30"},
    {547, "1080p29.97", "1080p29.97", "1080p29.97"},
    {548, "1080p25", "1080p25", "1080p25"},
    {549, "720p60", "720p60", "720p60"},
    {550, "720p59.94", "720p59.94", "720p59.94"},
    {551, "720p50", "720p50", "720p50"},
    // on / off and choices
    {101, "On", "Ein", "Marche"},
    {102, "Off", "Aus", "Arrêt"},
    {811, "Auto", "Auto", "Auto"},
    // sources
    {132, "Black", "Schwarz", "Noir"},
    {133, "Input 1", "Eingang 1", "Entrée 1"},
    {134, "Input 2", "Eingang 2", "Entrée 2"},
    {135, "Input 3", "Eingang 3", "Entrée 3"},
    {136, "Input 4", "Eingang 4", "Entrée 4"},
    {137, "Input 5", "Eingang 5", "Entrée 5"},
    {138, "Input 6", "Eingang 6", "Entrée 6"},
    {139, "Input 7", "Eingang 7", "Entrée 7"},
    {140, "Input 8", "Eingang 8", "Entrée 8"},
    {141, "Input 9", "Eingang 9", "Entrée 9"},
    {142, "Input 10", "Eingang 10", "Entrée 10"},
    {143, "Input 11", "Eingang 11", "Entrée 11"},
    {144, "Input 12", "Eingang 12", "Entrée 12"},
    {147, "Colour 1", "Farbe 1", "Couleur 1"},
    {148, "Colour 2", "Farbe 2", "Couleur 2"},
    {587, "Still 1", "Standbild 1", "Image fixe 1"},
    {588, "Still 2", "Standbild 2", "Image fixe 2"},
    {712, "Flex 1", "Flex 1", "Flex 1"},
    {714, "Flex 2", "Flex 2", "Flex 2"},
    {607, "Program", "Programm", "Programme"},
    {608, "Preview", "Vorschau", "Prévisualisation"},
    {609, "Clean Feed", "Clean Feed", "Signal propre"},
    {611, "Multiview 1", "Multiview 1", "Multivision 1"},
    {612, "Multiview 2", "Multiview 2", "Multivision 2"},
    // start page: transitions and wipe
    {238, "Transition Rates", "Übergangszeiten", "Durées de transition"},
    {21, "M/E", "M/E", "M/E"},
    {22, "DSK", "DSK", "DSK"},
    {20, "FTB", "FTB", "FTB"},
    {86, "Transition", "Übergang", "Transition"},
    {284, "Mix", "Mischung", "Fondu"},
    {28, "Wipe", "Blende", "Volet"},
    {46, "Wipe", "Blende", "Volet"},
    {59, "Softness", "Weichheit", "Douceur"},
    {58, "Border", "Rand", "Bordure"},
    {63, "Position", "Position", "Position"},
    {64, "Position X", "Position X", "Position X"},
    {65, "Position Y", "Position Y", "Position Y"},
    {14, "Saturation", "Sättigung", "Saturation"},
    {15, "Hue", "Farbton", "Teinte"},
    {16, "Luminance", "Helligkeit", "Luminance"},
    // keyers
    {47, "Key 1", "Key 1", "Incrust. 1"},
    {48, "Key 2", "Key 2", "Incrust. 2"},
    {49, "Key 3", "Key 3", "Incrust. 3"},
    {50, "Key 4", "Key 4", "Incrust. 4"},
    {108, "DSK 1", "DSK 1", "DSK 1"},
    {109, "DSK 2", "DSK 2", "DSK 2"},
    {492, "M/E 2 Key 1", "M/E 2 Key 1", "M/E 2 Incrust. 1"},
    {493, "M/E 2 Key 2", "M/E 2 Key 2", "M/E 2 Incrust. 2"},
    {250, "Fill Source", "Füllquelle", "Source de remplissage"},
    {251, "Key Source", "Stanzquelle", "Source de découpe"},
    {252, "Bus Link", "Bus-Kopplung", "Liaison de bus"},
    {66, "Clip", "Clip", "Seuil"},
    {68, "Gain", "Verstärkung", "Gain"},
    {70, "Invert", "Invertieren", "Inverser"},
    {105, "Mask", "Maske", "Masque"},
    {503, "Centre", "Mitte", "Centre"},
    {505, "Left", "Links", "Gauche"},
    {506, "Right", "Rechts", "Droite"},
    {507, "Top", "Oben", "Haut"},
    {508, "Bottom", "Unten", "Bas"},
    // chroma
    {76, "Hue", "Farbton", "Teinte"},
    // picture in picture
    {515, "Size", "Größe", "Taille"},
    {517, "Border", "Rand", "Bordure"},
    {60, "Enable", "Aktiv", "Actif"},
    // inputs
    {211, "Input", "Eingang", "Entrée"},
    {129, "Proc Amp", "Signalkorrektur", "Correction"},
    {41, "Mode", "Modus", "Mode"},
    {249, "Live", "Live", "Direct"},
    {236, "Frame", "Bild", "Image"},
    {254, "Still", "Standbild", "Image fixe"},
    {261, "Still Number", "Standbild-Nummer", "Numéro d'image"},
    {580, "Still Buffer", "Standbildspeicher", "Mémoire d'image"},
    // outputs
    {599, "HDMI 1", "HDMI 1", "HDMI 1"},
    {600, "HDMI 2", "HDMI 2", "HDMI 2"},
    {601, "HDMI 3", "HDMI 3", "HDMI 3"},
    {643, "SDI 1", "SDI 1", "SDI 1"},
    {644, "SDI 2", "SDI 2", "SDI 2"},
    {645, "Aux 1", "Aux 1", "Aux 1"},
    {646, "Aux 2", "Aux 2", "Aux 2"},
    {647, "Aux 3", "Aux 3", "Aux 3"},
    {648, "Aux 4", "Aux 4", "Aux 4"},
    {554, "MV1 Layout", "MV1 Layout", "Disposition MV1"},
    {555, "MV2 Layout", "MV2 Layout", "Disposition MV2"},
    // audio
    {654, "Audio Gain", "Audiopegel", "Gain audio"},
    {740, "Audio Delay", "Audioverzögerung", "Retard audio"},
    // setup
    {42, "Genlock H", "Genlock H", "Genlock H"},
    {43, "Genlock V", "Genlock V", "Genlock V"},
    {806, "Menu Style", "Menüstil", "Style du menu"},
    {807, "Blue", "Blau", "Bleu"},
    {808, "Grey", "Grau", "Gris"},
    {809, "Menu Position", "Menüposition", "Position du menu"},
    {810, "Menu Key", "Menü-Stanzung", "Incrustation du menu"},
    {831, "Menus", "Menüs", "Menus"},
    {832, "Basic", "Einfach", "Simple"},
    {833, "Extended", "Erweitert", "Étendu"},
    {828, "English", "English", "English"},
    {829, "Deutsch", "Deutsch", "Deutsch"},
    {830, "Français", "Français", "Français"},
};

// UTF-8 text to UTF-16 units (the table holds only Basic Multilingual Plane
// characters).
void append_utf16(std::vector<uint16_t>& out, const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6 |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else {
            cp = '?';
            n = 1;
        }
        out.push_back(uint16_t(cp));
        i += size_t(n);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_language FILE\n");
        return 2;
    }
    std::map<int, const text*> by_id;
    for (const text& t : texts) {
        if (t.id < 0 || t.id >= 840 || by_id.count(t.id) != 0) {
            std::fprintf(stderr, "make_language: text id %d repeated or out of range\n", t.id);
            return 1;
        }
        by_id[t.id] = &t;
    }
    std::vector<uint16_t> units{0xFEFF};
    append_utf16(units, "# Menu texts of the QX/PL switcher: id, English, German, French\r\n");
    append_utf16(units, "# Made by tools/make_language; [nnn] marks an id without a text yet\r\n");
    for (int id = 0; id < 840; ++id) {
        char num[8];
        std::snprintf(num, sizeof num, "%03d", id);
        std::string line = num;
        auto it = by_id.find(id);
        if (it != by_id.end()) {
            line += std::string(", ") + it->second->en + ", " + it->second->de + ", " + it->second->fr;
        } else {
            const std::string mark = std::string("[") + num + "]";
            line += ", " + mark + ", " + mark + ", " + mark;
        }
        append_utf16(units, line + "\r\n");
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes;
    for (uint16_t u : units) {
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "make_language: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
