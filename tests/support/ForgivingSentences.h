#pragma once
// Sentences that are in no question of the shipped bank nor of the test
// banks, yet share characters, words or a question's frame with many of
// them: questions of other subjects, lines the carried anthologies do not
// hold, questions in the shipped bank's own frames about lines it does not
// hold, and everyday sentences. The forgiving search must find nothing for
// any of them. UTF-8.
#include <string>
#include <vector>

inline const std::vector<std::string>& SentencesInNoQuestion() {
  static const std::vector<std::string> sentences = {
      // Questions of other subjects.
      "中华人民共和国成立于哪一年？",
      "光合作用的主要产物是什么？",
      "世界上面积最大的海洋是哪一个？",
      "人体最大的器官是皮肤还是肝脏？",
      "地球绕太阳公转一周大约需要多少天？",
      "水在标准大气压下的沸点是多少摄氏度？",
      "我国第一颗人造地球卫星叫什么名字？",
      "牛顿第一定律又被称为什么定律？",
      "下列哪种动物属于卵生动物？",
      "《三国演义》中诸葛亮的字是什么？",
      "唐诗三百首一共收录了多少首诗？",
      "李白和杜甫被后人合称为什么？",
      // Lines the anthologies of the bank do not hold.
      "枯藤老树昏鸦，小桥流水人家",
      "路漫漫其修远兮，吾将上下而求索",
      "北冥有鱼，其名为鲲",
      "道可道，非常道；名可名，非常名",
      "采菊东篱下，悠然见南山",
      "先天下之忧而忧，后天下之乐而乐",
      "落霞与孤鹜齐飞，秋水共长天一色",
      "满纸荒唐言，一把辛酸泪",
      "轻轻的我走了，正如我轻轻的来",
      "北国风光，千里冰封，万里雪飘",
      // The bank's own frames around lines it does not hold.
      "“枯藤老树昏鸦”的下一句是？",
      "“采菊东篱下”的作者是？",
      "“北冥有鱼，其名为鲲”出自下列哪一部典籍？",
      "“满纸荒唐言”出自哪一部小说？",
      "下列诗句中，与“落霞与孤鹜齐飞”出自同一位诗人的有？",
      "鲁迅是____代的作家。",
      "《红楼梦》的作者是____。",
      "下列作品中，作者是鲁迅的有？",
      "“人生自古谁无死”的下一句是？",
      "“千磨万击还坚劲”出自哪一首诗？",
      "“锄禾日当午”的作者是？",
      "“日照香炉生紫烟”（唐·李白《望庐山瀑布》）",
      "“上善若水，水善利万物而不争”出自下列哪一部典籍？",
      "“温故而知新，可以为师矣”出自下列哪一部典籍？",
      "“吾日三省吾身”的下一句是？",
      "纳兰性德是____代的词人。",
      "《竹石》的作者是？",
      "“人生若只如初见”所用的词牌是？",
      "下列句子中，与“知人者智，自知者明”出自同一部典籍的有？",
      "“独立寒秋，湘江北去”的作者是____。",
      "下列《诗经》篇目中，与《离骚》同属“国风”的有？",
      "《离骚》是《诗经》中哪一部分的篇目？",
      "下列句子中，与“上善若水”同出自《道德经》的有？",
      "“人生若只如初见”出自纳兰性德的词，词牌名是《木兰花》。",
      "下列诗句中，出自李白《望庐山瀑布》的有？",
      // Everyday sentences.
      "今天的天气预报说下午会有雷阵雨",
      "请问去火车站应该坐几路公交车",
      "人工智能技术正在改变我们的生活方式",
      "互联网时代的信息传播速度越来越快",
      "周末我们一起去图书馆看书吧",
      "这家餐厅的红烧肉味道非常好",
  };
  return sentences;
}
