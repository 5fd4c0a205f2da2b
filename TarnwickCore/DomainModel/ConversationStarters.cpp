#include "DomainModel/ConversationStarters.h"

#include <array>

namespace tarnwick::ConversationStarters {

const std::vector<QString>& prompts()
{
    static constexpr std::array<const char*, 64> texts{
        "Would you rather explore the deep ocean or outer space?",
        "Which everyday task deserves an undo button?",
        "What tiny invention makes your day better?",
        "If your week had a theme song, what would it sound like?",
        "What would you name a café on the Moon?",
        "Which sound would you add to a quiet morning?",
        "What snack deserves its own festival?",
        "Which fictional vehicle would make a useful commute?",
        "If you could borrow an animal's skill for a day, which would you pick?",
        "What would you put in a museum of everyday objects?",
        "Which game would you teach someone in five minutes?",
        "What would your ideal library have besides books?",
        "Would you choose a window looking at mountains or the sea?",
        "What could make waiting in a queue more fun?",
        "Which season would you turn into a flavor?",
        "What would you plant in a tiny rooftop garden?",
        "Which fictional place would you visit for an afternoon?",
        "What would you call a friendly robot assistant?",
        "Which ordinary object would be funniest if it could talk?",
        "What skill would you try in a one-hour workshop?",
        "Would you rather design a treehouse or a houseboat?",
        "What belongs in a perfect picnic basket?",
        "Which color would you give a brand-new day of the week?",
        "What would you do with an extra room the size of a cupboard?",
        "Which small detail makes a place feel welcoming?",
        "What would you add to a park designed for grown-ups?",
        "Which fictional pet would be easiest to look after?",
        "What would you put on a postcard from the future?",
        "Would you rather learn to juggle or make pottery?",
        "Which smell would you bottle for a rainy day?",
        "What would you put in a time capsule of this week?",
        "Which food would you turn into a miniature sculpture?",
        "What would a weather forecast for your desk say?",
        "Which two animals would make a great cartoon duo?",
        "Would you choose a sunrise walk or a sunset picnic?",
        "What would you name a boat made entirely of recycled things?",
        "Which gadget should come in a pocket-sized version?",
        "What would you build with an unlimited supply of cardboard?",
        "Which hobby looks surprisingly satisfying to watch?",
        "What would you serve at a breakfast from the future?",
        "Would you rather take a scenic train or a winding ferry ride?",
        "Which chore could become a competitive sport?",
        "What would your personal emoji look like today?",
        "Which plant would you choose as a desk companion?",
        "What would you put on the menu of a cloud café?",
        "Which small discovery recently made you smile?",
        "Would you rather see a city from a balloon or from a rooftop?",
        "What would you name a new constellation?",
        "Which object would you redesign just for fun?",
        "What would you include in a board game about a normal Tuesday?",
        "Which magical power would be most useful in the kitchen?",
        "What would be the first exhibit in a museum of good ideas?",
        "Would you rather have a tiny waterfall or a birdhouse outside your window?",
        "Which instrument would you try if nobody could hear you practicing?",
        "What would you put in a care package for a friendly alien?",
        "Which everyday moment would make a good slow-motion video?",
        "What would a vacationing penguin pack in its suitcase?",
        "Which book or film would make an interesting walking tour?",
        "Would you rather invent a new sandwich or a new puzzle?",
        "What would you name a neighborhood with no cars?",
        "Which simple pleasure deserves a round of applause?",
        "What would you draw on a completely blank kite?",
        "Which imaginary shop would you like to browse?",
        "What would a perfect five-minute break include?",
    };
    static const std::vector<QString> list = [] {
        std::vector<QString> out;
        out.reserve(texts.size());
        for (const char* text : texts)
            out.push_back(QString::fromUtf8(text));
        return out;
    }();
    return list;
}

} // namespace tarnwick::ConversationStarters
