#pragma once
// The game's fixed table of player-facing texts, codes and catalogue values. Texts are shown to players
// exactly as written here (Spanish, accents and spacing included), so never "fix" their wording. The few
// entries that depend on the deployment (service identifiers, the store page, the reserved cheat name) are
// read from the deployment settings loaded at start-up (match/deployment_config.h).
//
// Texts are `const char*` so they concatenate with and compare against std::string directly; compare two of
// them through std::string or std::string_view, never as raw pointers.

#include <array>
#include <cstddef>
#include <string>

#include "match/eight_ball_rules.h"
#include "protocol/catalogue_data.h"

namespace verdalis {

struct StaticStrings {
    // --- Fouls and turn messages (shown in the message bubble and sent to the opponent). The foul texts
    // are the rules' own (match/eight_ball_rules.h), named here as the rest of the game reads them. ---
    static constexpr const char* faultCueBallDidntStrike = rules::foulText(rules::Foul::CueBallDidntStrike);
    static constexpr const char* failedToHitStriped = rules::foulText(rules::Foul::FailedToHitStriped);
    static constexpr const char* failedToHitSolid = rules::foulText(rules::Foul::FailedToHitSolid);
    static constexpr const char* failedToHit8Ball = rules::foulText(rules::Foul::FailedToHit8Ball);
    static constexpr const char* potedCueBall = rules::foulText(rules::Foul::PotedCueBall);
    static constexpr const char* invalidStrike = rules::foulText(rules::Foul::InvalidStrike);
    static constexpr const char* invalidShotNoBandContact = rules::foulText(rules::Foul::NoCushionContact);
    static constexpr const char* runOutOfTime = "se acabó el tiempo";
    static constexpr const char* youAreBreaking = "Estás abriendo, buena suerte!";
    // Shown after the breaker's name and a blank.
    static constexpr const char* opponentIsBreaking = "Está abriendo";

    // --- Called pocket ---
    static constexpr const char* callPocket = "Indique la tronera";
    // Shown after the shooter's name and a blank.
    static constexpr const char* opponentCalledPocket = "Tronera indicada";

    // --- Turn clock and the absent-opponent countdown ---
    // Start value, in seconds, of the countdown shown while the opponent is away.
    static constexpr float photonDisconnectTimeout = 45.0f;
    static constexpr const char* waitingForOpponent = "Esperando tu oponente";
    // The balance does not cover a table's stake.
    static constexpr const char* noCoins = "No hay monedas!";
    // Shown when the app comes back to a match without its connection: the frame cannot go on here.
    static constexpr const char* connectionLostInMatch = "Sin conexión: la partida no puede continuar";
    static constexpr const char* offlineModePlayer1Name = "Jugador 1";
    static constexpr const char* offlineModePlayer2Name = "Jugador 2";

    // --- Result scene ---
    static constexpr const char* IWantPlayAgain = "Quiero volver a jugar!";
    static constexpr const char* cantPlayRightNow = "No puedo jugar";
    static constexpr const char* facebookShareLinkTitle =
        "¡Estoy jugando a Verdalis Billar !. Disponible en Android e iOS.";

    // --- Login kinds: stored in GameManager::LoggedType, the setting "LOGGED", the player property
    // "loggedType" and the player record. TW and PH are reserved and never issued. ---
    static constexpr int NONE = 0;
    static constexpr int EM = 1;  // e-mail and password
    static constexpr int GG = 2;  // Google
    static constexpr int FB = 3;  // Facebook
    static constexpr int TW = 4;
    static constexpr int AM = 5;  // guest (anonymous)
    static constexpr int PH = 6;
    // Key of the stored setting that remembers the login kind for the automatic sign-in.
    static constexpr const char* LOGGED = "LOGGED";

    // --- Economy ---
    static constexpr int initCoinsCount = 0;              // coins of a newly created player record
    static constexpr int rewardCoinsForFriendInvite = 0;  // shown on the invitation reward label
    static constexpr bool hideCoinsTabInShop = false;

    // --- Quick-chat catalogue. The free phrases are offered to every player in this order; pack i has the
    // name chatNames[i], the price chatPrices[i] (coins) and the ten phrases chatMessagesExtended[i]. Pack
    // numbers are what the owned-packs string records. The prices are the price list's
    // (data/catalogue.json, which the server reads too); the list must hold kChatPackCount packs. ---
    static constexpr std::size_t kChatPackCount = 12;
    static constexpr std::size_t kPhrasesPerPack = 10;

    static constexpr std::array<const char*, 15> chatMessages = {
        "Buena suerte",  "Buen tiro",           "Bien Jugado",  "Eres bueno!",   "Gracias",
        "Oops",          "Mala suerte",         "Buen intento", "Hehe",          "Cierre!",
        "Buena partida", "Lo siento debo irme", "Buen taco",    "Un juego más?", "Hola!",
    };

    static constexpr std::array<const char*, kChatPackCount> chatNames = {
        "Saludo",     "Despedida",   "Genero",     "Retos", "Risas",    "Expresiones",
        "Motivación", "Competencia", "Respuestas", "Jugar", "Descanso", "Emoticones",
    };

    static constexpr std::array<int, kChatPackCount> chatPrices = catalogue::data::kChatPackPrices;

    using ChatPack = std::array<const char*, kPhrasesPerPack>;
    static constexpr std::array<ChatPack, kChatPackCount> chatMessagesExtended = {{
        {"¡Buen día!", "¡Hola!", "¿Cómo estás?", "¿Cómo vas?", "Quería saludarte", "Me caes bien",
         "Eres genial", "¿Amigos?", "¡Qué bueno!", "¡Bien, bien!"},
        {"Hasta pronto", "Feliz noche", "Feliz tarde", "Voy a descansar", "Un abrazo", "Fue un placer",
         "¡Chao!", "Cuídate", "Nos vemos luego", "¡adiós!"},
        {"Llegó el patrón", "Llegó la patrona", "Llegó la reina", "Que gane el mejor", "Duelo de tahures",
         "Me hizo reír", "¿Seguro?", "¿Es en serio? Ja ja ja", "Lindo", "Linda"},
        {"Te voy a ganar", "Esto es mío", "No eres rival para mí", "¿Me estás retando?", "El juego lo dirá",
         "Se vale soñar", "Compruébalo", "Te lo dije", "Buen rival", "Te lo mereces"},
        {"Jajajaja", "Jejeje", "Jijiji", "Jojojo", "Ja ja ¡Fallaste!", "Jajaja lo logré", "Jeje me ganó",
         "Le gané jajaja", "Jejeje ¡Que bueno!", "Jiji ¡casi!"},
        {"¡Por poco!", "¡Estuvo cerca!", "¡Oh!", "¡Wow!", "¡Ayayay!", "¡OMG!", "No es justo", "¡Ah!",
         "¡Oops!", "¡Uff, no lo creo!"},
        {"Hazlo sin miedo", "Tú puedes", "Nunca te rindas", "Buen rival", "¡Vamos!", "Eres bueno",
         "Ten cuidado", "Ahora o nunca", "fabuloso", "Eso fue asombroso"},
        {"Juegas bien", "Buen tiro", "¡Uff casi que no!", "Hoy es mi día", "Fue suerte", "Gracias",
         "Tienes experiencia", "Practique más", "Así se hace", "Buen contrincante"},
        {"¿Revancha?", "Si, Dale", "En otra oportunidad", "No tengo saldo", "Como quieras", "No puedo",
         "No, gracias.", "Usted me gana", "Juegas mucho", "Sigamos aquí"},
        {"Juguemos nivel 1", "Juguemos nivel 2", "Juguemos nivel 3", "Juguemos nivel 4", "Juguemos nivel 5",
         "Juguemos nivel 6", "Juguemos nivel 7", "Juguemos nivel 8", "No", "Si"},
        {"Vuelvo en un instante", "¿15 minutos de descanso?", "Dame dos minutos", "Tengo una llamada",
         "Debo retirarme", "Falla en conectividad", "Ya regreso", "¡Un momento!", "5 minutos",
         "Regreso al rato"},
        {":)", ":(", ":p", ":o", ":D", ";)", "<3", "3:)", ":3", ":v"},
    }};

    // --- Deployment values, read from the settings loaded at start-up (see deployment_config.h). The
    // references stay valid for the life of the process; the values change only if the settings are replaced
    // with setDeploymentConfig. ---
    static const std::string& PhotonAppID();               // room-service application identifier
    static const std::string& PhotonChatID();              // chat-service application identifier
    static const std::string& facebookShareLinkAndroid();  // the app's store page address, shared as a link
    // The reserved name that the name change refuses; empty means no name is reserved.
    static const std::string& addCoinsHackString();
};

}  // namespace verdalis
